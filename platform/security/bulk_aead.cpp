#include "platform/security/bulk_aead.h"

#include <dlfcn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace platform::security {
namespace {

constexpr char kLibcrypto[] = "libcrypto.so.3";
constexpr std::size_t kTagBytes = 16;
constexpr std::size_t kSubkeyBytes = 32;
// EVP takes lengths as int: long inputs go through in pieces.
constexpr std::size_t kPiece = std::size_t{1} << 30;

// The few functions used, looked up once. Never unloaded: pool threads may
// seal while the process exits.
struct Libcrypto {
  decltype(&::EVP_CIPHER_CTX_new) ctx_new = nullptr;
  decltype(&::EVP_CIPHER_CTX_free) ctx_free = nullptr;
  decltype(&::EVP_CIPHER_CTX_ctrl) ctx_ctrl = nullptr;
  decltype(&::EVP_chacha20_poly1305) chacha20_poly1305 = nullptr;
  decltype(&::EVP_EncryptInit_ex) encrypt_init = nullptr;
  decltype(&::EVP_EncryptUpdate) encrypt_update = nullptr;
  decltype(&::EVP_EncryptFinal_ex) encrypt_final = nullptr;
  decltype(&::EVP_DecryptInit_ex) decrypt_init = nullptr;
  decltype(&::EVP_DecryptUpdate) decrypt_update = nullptr;
  decltype(&::EVP_DecryptFinal_ex) decrypt_final = nullptr;
};

template <class F>
bool Find(void* library, char const* name, F& into) {
  into = reinterpret_cast<F>(::dlsym(library, name));
  return into != nullptr;
}

Libcrypto const* Load() {
  void* library = ::dlopen(kLibcrypto, RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  // No clean-up at exit: detached pool threads may still be sealing then.
  decltype(&::OPENSSL_init_crypto) init = nullptr;
  auto* found = new Libcrypto;
  if (!Find(library, "OPENSSL_init_crypto", init) || init(OPENSSL_INIT_NO_ATEXIT, nullptr) != 1 ||
      !Find(library, "EVP_CIPHER_CTX_new", found->ctx_new) ||
      !Find(library, "EVP_CIPHER_CTX_free", found->ctx_free) ||
      !Find(library, "EVP_CIPHER_CTX_ctrl", found->ctx_ctrl) ||
      !Find(library, "EVP_chacha20_poly1305", found->chacha20_poly1305) ||
      !Find(library, "EVP_EncryptInit_ex", found->encrypt_init) ||
      !Find(library, "EVP_EncryptUpdate", found->encrypt_update) ||
      !Find(library, "EVP_EncryptFinal_ex", found->encrypt_final) ||
      !Find(library, "EVP_DecryptInit_ex", found->decrypt_init) ||
      !Find(library, "EVP_DecryptUpdate", found->decrypt_update) ||
      !Find(library, "EVP_DecryptFinal_ex", found->decrypt_final)) {
    delete found;
    return nullptr;
  }
  return found;
}

Libcrypto const* Crypto() {
  static Libcrypto const* const crypto = Load();
  return crypto;
}

// The XChaCha20 subkey and the 12-byte nonce of the ChaCha20-Poly1305 under
// it; the subkey wipes itself.
struct Derived {
  std::uint8_t subkey[kSubkeyBytes];
  std::uint8_t nonce12[12] = {};
  Derived(std::uint8_t const* nonce24, std::uint8_t const* key32) {
    crypto_core_hchacha20(subkey, nonce24, key32, nullptr);
    std::memcpy(nonce12 + 4, nonce24 + 16, 8);
  }
  ~Derived() { sodium_memzero(subkey, sizeof subkey); }
  Derived(Derived const&) = delete;
  Derived& operator=(Derived const&) = delete;
};

class Context {
 public:
  explicit Context(Libcrypto const& crypto) : crypto_(crypto), ctx_(crypto.ctx_new()) {}
  ~Context() {
    if (ctx_) crypto_.ctx_free(ctx_);
  }
  Context(Context const&) = delete;
  Context& operator=(Context const&) = delete;
  EVP_CIPHER_CTX* get() const { return ctx_; }

 private:
  Libcrypto const& crypto_;
  EVP_CIPHER_CTX* ctx_;
};

template <class Update>
bool InPieces(std::span<std::uint8_t> out, std::span<std::uint8_t const> in, Update update) {
  for (std::size_t at = 0; at < in.size(); at += kPiece) {
    int piece = static_cast<int>(std::min(kPiece, in.size() - at));
    int written = 0;
    if (update(out.data() + at, &written, in.data() + at, piece) != 1 || written != piece) return false;
  }
  return true;
}

}  // namespace

bool BulkSeal(std::span<std::uint8_t> sealed, std::span<std::uint8_t const> plain,
              std::span<std::uint8_t const> additional, std::uint8_t const* nonce24,
              std::uint8_t const* key32) {
  Libcrypto const* crypto = Crypto();
  if (!crypto || sealed.size() != plain.size() + kTagBytes || additional.size() > INT_MAX) return false;
  Context context(*crypto);
  EVP_CIPHER_CTX* ctx = context.get();
  if (!ctx) return false;
  Derived derived(nonce24, key32);
  int written = 0;
  std::uint8_t end[16];
  bool sealed_all =
      crypto->encrypt_init(ctx, crypto->chacha20_poly1305(), nullptr, derived.subkey, derived.nonce12) == 1 &&
      crypto->encrypt_update(ctx, nullptr, &written, additional.data(), static_cast<int>(additional.size())) ==
          1 &&
      InPieces(sealed, plain,
               [&](std::uint8_t* out, int* out_size, std::uint8_t const* in, int size) {
                 return crypto->encrypt_update(ctx, out, out_size, in, size);
               }) &&
      crypto->encrypt_final(ctx, end, &written) == 1 && written == 0 &&
      crypto->ctx_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, kTagBytes, sealed.data() + plain.size()) == 1;
  // A half-made blob is never used: libsodium seals it again from the start.
  return sealed_all;
}

BulkOpening BulkOpen(std::span<std::uint8_t> plain, std::span<std::uint8_t const> sealed,
                     std::span<std::uint8_t const> additional, std::uint8_t const* nonce24,
                     std::uint8_t const* key32) {
  Libcrypto const* crypto = Crypto();
  if (!crypto || sealed.size() < kTagBytes || plain.size() != sealed.size() - kTagBytes ||
      additional.size() > INT_MAX) {
    return BulkOpening::Unavailable;
  }
  Context context(*crypto);
  EVP_CIPHER_CTX* ctx = context.get();
  if (!ctx) return BulkOpening::Unavailable;
  Derived derived(nonce24, key32);
  int written = 0;
  std::uint8_t end[16];
  // The tag as it came, handed over before the final check compares it.
  std::uint8_t tag[kTagBytes];
  std::memcpy(tag, sealed.data() + plain.size(), kTagBytes);
  if (crypto->decrypt_init(ctx, crypto->chacha20_poly1305(), nullptr, derived.subkey, derived.nonce12) != 1 ||
      crypto->decrypt_update(ctx, nullptr, &written, additional.data(), static_cast<int>(additional.size())) !=
          1 ||
      !InPieces(plain, sealed.first(plain.size()),
                [&](std::uint8_t* out, int* out_size, std::uint8_t const* in, int size) {
                  return crypto->decrypt_update(ctx, out, out_size, in, size);
                }) ||
      crypto->ctx_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, kTagBytes, tag) != 1) {
    sodium_memzero(plain.data(), plain.size());
    return BulkOpening::Unavailable;
  }
  if (crypto->decrypt_final(ctx, end, &written) != 1) {
    sodium_memzero(plain.data(), plain.size());
    return BulkOpening::Refused;
  }
  return BulkOpening::Opened;
}

}  // namespace platform::security

/*
 * Builds sealed blobs from plain bytes and opens them again. Sealing fills the header from left to
 * right inside the output buffer, then encrypts behind it with that header as additional data.
 * Opening runs the other way: split and check the format, compare the key id, and only then
 * decrypt. Both directions offer values of kBulkAeadThreshold bytes or more to the bulk routines
 * first and fall back to libsodium's one-shot calls.
 */
#include "platform/security/protected_blob.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "platform/core/platform_error.h"
#include "platform/security/bulk_aead.h"
#include "platform/security/sodium_runtime.h"

namespace platform::security {
namespace {

// The header states these sizes as plain numbers; a mismatch with the library stops the build here
// instead of shifting the blob's layout.
static_assert(kNonceSize == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(kTagSize == crypto_aead_xchacha20poly1305_ietf_ABYTES);
static_assert(kKeySize == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

// NTE_BAD_KEY_STATE, what the system answers for data protected by someone
// else.
constexpr hresult kBadKeyState = static_cast<hresult>(0x8009000B);
constexpr char kBadKeyStateMessage[] = "Key not valid for use in specified state.";

// Domain of the key id hash, so the id can never equal any other hash of
// the working key.
constexpr char kKeyIdContext[] = "tavrone protected blob key id v1";

[[noreturn]] void ThrowDamaged() { ThrowStatus(status::invalid_data); }

}  // namespace

SecretKey::~SecretKey() { sodium_memzero(bytes_.data(), bytes_.size()); }

BlobParts ParseProtectedBlob(std::span<std::uint8_t const> blob) {
  // The smallest blob is 37 + 16 = 53 bytes. This check keeps each slice below in range, and keeps
  // the subtraction of kTagSize in OpenProtectedBlob from wrapping.
  if (blob.size() < kHeaderSize + kTagSize) ThrowDamaged();
  if (!std::equal(kBlobMagic.begin(), kBlobMagic.end(), blob.begin())) ThrowDamaged();
  BlobParts parts;
  parts.header = blob.first(kHeaderSize);
  parts.version = blob[kBlobMagic.size()];
  if (parts.version != kBlobVersion) ThrowDamaged();
  std::size_t at = kBlobMagic.size() + 1;
  parts.key_id = blob.subspan(at, kKeyIdSize);
  at += kKeyIdSize;
  parts.nonce = blob.subspan(at, kNonceSize);
  at += kNonceSize;
  parts.sealed = blob.subspan(at);
  return parts;
}

KeyId KeyIdOf(SecretKey const& working_key) {
  EnsureSodium();
  KeyId id{};
  // The context goes in without its terminating zero. Changing that, or the text, changes each id,
  // and blobs already written would be refused as another key's.
  crypto_generichash(id.data(), id.size(), reinterpret_cast<unsigned char const*>(kKeyIdContext),
                     sizeof kKeyIdContext - 1, working_key.data(), working_key.size());
  return id;
}

std::vector<std::uint8_t> SealProtectedBlob(std::span<std::uint8_t const> plain,
                                            SecretKey const& working_key) {
  std::vector<std::uint8_t> blob(ProtectedBlobSize(plain.size()));
  SealProtectedBlobInto(blob, plain, working_key, KeyIdOf(working_key));
  return blob;
}

void SealProtectedBlobInto(std::span<std::uint8_t> blob, std::span<std::uint8_t const> plain,
                           SecretKey const& working_key, KeyId const& key_id) {
  EnsureSodium();
  // The writes below rely on this exact size: 100 plain bytes need 37 + 100 + 16 = 153.
  if (blob.size() != ProtectedBlobSize(plain.size())) ThrowStatus(status::invalid_argument);
  std::uint8_t* at = std::copy(kBlobMagic.begin(), kBlobMagic.end(), blob.data());
  *at++ = kBlobVersion;
  at = std::copy(key_id.begin(), key_id.end(), at);
  randombytes_buf(at, kNonceSize);
  std::uint8_t const* nonce = at;
  at += kNonceSize;
  // The header must be complete by now, since it is authenticated. When BulkSeal returns false,
  // the call below seals the same bytes under the same nonce.
  if (plain.size() >= kBulkAeadThreshold &&
      BulkSeal(std::span(at, plain.size() + kTagSize), plain, blob.first(kHeaderSize), nonce,
               working_key.data())) {
    return;
  }
  unsigned long long sealed_size = 0;
  // A valid pointer even for zero plain bytes.
  std::uint8_t const empty = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(at, &sealed_size, plain.empty() ? &empty : plain.data(),
                                             plain.size(), blob.data(), kHeaderSize, nullptr, nonce,
                                             working_key.data());
}

std::vector<std::uint8_t> OpenProtectedBlob(std::span<std::uint8_t const> blob,
                                            SecretKey const& working_key) {
  BlobParts parts = ParseProtectedBlob(blob);
  KeyId id = KeyIdOf(working_key);
  // Checked before decrypting, so a foreign key is reported as such and not as damage.
  if (!std::equal(id.begin(), id.end(), parts.key_id.begin())) {
    ThrowStatus(kBadKeyState, kBadKeyStateMessage);
  }
  std::size_t plain_bytes = parts.sealed.size() - kTagSize;
  if (plain_bytes >= kBulkAeadThreshold) {
    std::vector<std::uint8_t> plain(plain_bytes);
    switch (BulkOpen(plain, parts.sealed, parts.header, parts.nonce.data(), working_key.data())) {
      case BulkOpening::Opened: return plain;
      // Final: ThrowDamaged does not return, so only Unavailable reaches the one-shot path.
      case BulkOpening::Refused: ThrowDamaged();
      case BulkOpening::Unavailable: break;
    }
  }
  // The spare byte gives decryption a valid pointer even for zero plain bytes; the resize below
  // drops it.
  std::vector<std::uint8_t> plain(plain_bytes + 1);
  unsigned long long plain_size = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &plain_size, nullptr,
                                                 parts.sealed.data(), parts.sealed.size(),
                                                 parts.header.data(), parts.header.size(),
                                                 parts.nonce.data(), working_key.data()) != 0) {
    sodium_memzero(plain.data(), plain.size());
    ThrowDamaged();
  }
  plain.resize(plain_size);
  return plain;
}

}  // namespace platform::security

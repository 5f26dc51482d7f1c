// The protected blob: what DataProtectionProvider::ProtectAsync returns and
// UnprotectAsync takes. It carries everything needed to open it again except
// the key, so unprotecting needs no descriptor.
//
//   offset  size  field
//        0     4  magic "TVPB"
//        4     1  version, 1
//        5     8  key id: names the working key that sealed the blob
//       13    24  nonce, random per blob
//       37  n+16  ciphertext of the n plain bytes, then the 16-byte tag
//
// Sealed with XChaCha20-Poly1305 (IETF); the 37 header bytes are the
// additional data, so a changed magic, version, key id or nonce fails the
// tag like a changed ciphertext byte does. A random 24-byte nonce makes
// reuse under one key negligible however many blobs one user makes, which is
// why the X variant is used rather than ChaCha20-Poly1305's 12-byte nonce.
//
// The key id lets a blob made under another key (another user, machine or
// master key) be told apart from a damaged one: both are refused, with
// different messages. It is derived one-way from the working key, so it
// tells nothing about the key.
//
// Zero plain bytes are accepted: the blob is then header and tag alone.
//
// Implemented in protected_blob.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace platform::security {

inline constexpr std::array<std::uint8_t, 4> kBlobMagic = {'T', 'V', 'P', 'B'};
inline constexpr std::uint8_t kBlobVersion = 1;
inline constexpr std::size_t kKeyIdSize = 8;
inline constexpr std::size_t kNonceSize = 24;  // crypto_aead_xchacha20poly1305_ietf_NPUBBYTES
inline constexpr std::size_t kTagSize = 16;    // crypto_aead_xchacha20poly1305_ietf_ABYTES
inline constexpr std::size_t kKeySize = 32;    // crypto_aead_xchacha20poly1305_ietf_KEYBYTES
inline constexpr std::size_t kHeaderSize = kBlobMagic.size() + 1 + kKeyIdSize + kNonceSize;

using KeyId = std::array<std::uint8_t, kKeyIdSize>;

// A key that wipes itself when it goes.
class SecretKey {
 public:
  SecretKey() noexcept = default;
  SecretKey(SecretKey const& other) noexcept = default;
  SecretKey& operator=(SecretKey const& other) noexcept = default;
  ~SecretKey();

  std::uint8_t* data() noexcept { return bytes_.data(); }
  std::uint8_t const* data() const noexcept { return bytes_.data(); }
  static constexpr std::size_t size() noexcept { return kKeySize; }

 private:
  std::array<std::uint8_t, kKeySize> bytes_{};
};

// The parts of a blob, pointing into it.
struct BlobParts {
  std::span<std::uint8_t const> header;  // the additional data
  std::uint8_t version = 0;
  std::span<std::uint8_t const> key_id;  // kKeyIdSize bytes
  std::span<std::uint8_t const> nonce;   // kNonceSize bytes
  std::span<std::uint8_t const> sealed;  // ciphertext and tag
};

// Splits a blob into its parts. Raises invalid_data ("The data is invalid.")
// when it is too short, or its magic or version is not ours.
BlobParts ParseProtectedBlob(std::span<std::uint8_t const> blob);

// The id under which a working key seals.
KeyId KeyIdOf(SecretKey const& working_key);

// The size of the blob that n plain bytes seal into.
constexpr std::size_t ProtectedBlobSize(std::size_t plain_bytes) noexcept {
  return kHeaderSize + plain_bytes + kTagSize;
}

// Seals the plain bytes under the working key with a fresh random nonce.
std::vector<std::uint8_t> SealProtectedBlob(std::span<std::uint8_t const> plain,
                                            SecretKey const& working_key);

// The same into `blob`, ProtectedBlobSize(plain.size()) bytes that need not
// be cleared first, for a caller that knows the key's id already.
void SealProtectedBlobInto(std::span<std::uint8_t> blob, std::span<std::uint8_t const> plain,
                           SecretKey const& working_key, KeyId const& key_id);

// The plain bytes of a blob sealed under the working key. Raises the platform
// error for a damaged blob (invalid_data) and for one sealed under another
// key (bad_key_state, "Key not valid for use in specified state.").
std::vector<std::uint8_t> OpenProtectedBlob(std::span<std::uint8_t const> blob,
                                            SecretKey const& working_key);

}  // namespace platform::security

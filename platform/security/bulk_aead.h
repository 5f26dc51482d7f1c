// XChaCha20-Poly1305 (IETF) of long inputs through libcrypto, whose
// ChaCha20 and Poly1305 use the wide vector units of current processors:
// about three times libsodium's speed on a 64 KiB value. The construction is
// the one libsodium uses, so either opens what the other sealed: the subkey
// is HChaCha20 of the key and the nonce's first 16 bytes (libsodium's own),
// and ChaCha20-Poly1305 (IETF) runs under it with four zero bytes and the
// nonce's last 8 bytes as its 12-byte nonce.
//
// libcrypto is loaded on the first long input, not at start: it costs a
// launch several milliseconds to load, and most launches never seal a long
// value. Where it cannot be loaded, the callers use libsodium for everything.
//
// Implemented in bulk_aead.cpp.
#pragma once

#include <cstdint>
#include <span>

namespace platform::security {

// Inputs shorter than this are left to libsodium: the speed-up does not pay
// for libcrypto's set-up per call, nor for its loading where only short
// values are ever sealed.
inline constexpr std::size_t kBulkAeadThreshold = 16 << 10;

// Seals plain into sealed (plain.size() + 16 bytes: ciphertext, then tag)
// with the additional data. False, with nothing written, when libcrypto is
// not available.
bool BulkSeal(std::span<std::uint8_t> sealed, std::span<std::uint8_t const> plain,
              std::span<std::uint8_t const> additional, std::uint8_t const* nonce24,
              std::uint8_t const* key32);

enum class BulkOpening { Opened, Refused, Unavailable };

// Opens sealed (ciphertext, then tag) into plain (sealed.size() - 16 bytes).
// Refused when the tag does not match; plain is then wiped.
BulkOpening BulkOpen(std::span<std::uint8_t> plain, std::span<std::uint8_t const> sealed,
                     std::span<std::uint8_t const> additional, std::uint8_t const* nonce24,
                     std::uint8_t const* key32);

}  // namespace platform::security

// The protected-blob parser and opener over arbitrary bytes: refused with the
// platform error or opened, never a crash or a read out of bounds. Sealing
// the input and opening it again gives the input back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/core/platform_error.h"
#include "platform/security/protected_blob.h"

using namespace platform::security;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  static SecretKey const key = [] {
    SecretKey k;
    for (std::size_t i = 0; i < k.size(); ++i) k.data()[i] = static_cast<std::uint8_t>(i);
    return k;
  }();
  std::span<std::uint8_t const> input(data, size);
  try {
    BlobParts parts = ParseProtectedBlob(input);
    if (parts.header.size() != kHeaderSize || parts.sealed.size() < kTagSize) std::abort();
    // Forging a tag by chance is not expected; opening must refuse.
    OpenProtectedBlob(input, key);
    std::abort();
  } catch (platform::PlatformError const&) {
  }
  auto blob = SealProtectedBlob(input, key);
  auto plain = OpenProtectedBlob(blob, key);
  if (plain.size() != size || !std::equal(plain.begin(), plain.end(), data)) std::abort();
  return 0;
}

// BmpImage over arbitrary bytes: Read either refuses with the platform error
// or describes a bitmap whose every row (or whole compressed frame) then
// decodes without reading outside the file or writing outside the array.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/core/platform_error.h"
#include "platform/imaging/bmp_image.h"

namespace {

// Large enough for every header variant and compression to be reached,
// small enough that a run never allocates much.
constexpr std::uint64_t kMaxPixels = 1u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  using platform::imaging::BmpImage;
  std::span<std::uint8_t const> file(data, size);
  try {
    BmpImage bitmap = BmpImage::Read(file, kMaxPixels);
    if (bitmap.Embedded()) {
      auto range = *bitmap.Embedded();
      if (range.offset + range.size > size || range.size == 0) std::abort();
      return 0;
    }
    if (auto profile = bitmap.Profile(); profile && profile->offset + profile->size > size) std::abort();
    if (bitmap.Width() == 0 || bitmap.Height() == 0) std::abort();
    std::size_t const width = bitmap.Width();
    if (bitmap.Compressed()) {
      std::vector<std::uint8_t> frame(width * bitmap.Height() * 4);
      bitmap.DecodeRle(frame.data());
    } else {
      std::vector<std::uint8_t> row(width * static_cast<std::size_t>(bitmap.Bands()));
      for (std::uint32_t y = 0; y < bitmap.Height(); ++y) {
        bitmap.ReadRow(y, 0, bitmap.Width(), row.data());
        // A part of a row, as libvips asks for tiles.
        if (width > 2) bitmap.ReadRow(y, 1, bitmap.Width() - 2, row.data());
      }
    }
  } catch (platform::PlatformError const&) {
    // Refused with a reason: the one way a bitmap may fail.
  }
  return 0;
}

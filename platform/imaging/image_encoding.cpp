#include "platform/imaging/image_encoding.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/imaging/vips_runtime.h"

namespace platform::imaging {
namespace {

constexpr double kMillimetresPerInch = 25.4;
// zlib's default level: most of the gain of 9 at a fraction of its time.
constexpr int kPngCompression = 6;

// The JFIF segment that records the resolution: APP0 marker, length 16,
// "JFIF\0", version 1.1, units, x and y density, no thumbnail.
constexpr std::size_t kJfifSize = 18;
constexpr std::uint8_t kJfifPrefix[] = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01};
constexpr std::uint8_t kDotsPerInch = 1;

std::uint16_t DensityField(double dpi) {
  long value = std::lround(dpi);
  return static_cast<std::uint16_t>(std::clamp(value, 1L, 65535L));
}

// libvips writes no JFIF segment when it strips metadata, and it would record
// dots per centimetre, which cannot say 96 dpi exactly; the JPEG gets its own
// segment in dots per inch, right after the start-of-image marker.
ByteArray WithJfifDensity(ByteArray jpeg, double dpi_x, double dpi_y) {
  if (jpeg.size() < 4 || jpeg.data()[0] != 0xFF || jpeg.data()[1] != 0xD8) return jpeg;
  std::uint8_t segment[kJfifSize] = {};
  std::memcpy(segment, kJfifPrefix, sizeof kJfifPrefix);
  std::uint16_t x = DensityField(dpi_x);
  std::uint16_t y = DensityField(dpi_y);
  segment[11] = kDotsPerInch;
  segment[12] = static_cast<std::uint8_t>(x >> 8);
  segment[13] = static_cast<std::uint8_t>(x);
  segment[14] = static_cast<std::uint8_t>(y >> 8);
  segment[15] = static_cast<std::uint8_t>(y);

  bool has_jfif = jpeg.size() >= 2 + kJfifSize && std::memcmp(jpeg.data() + 2, kJfifPrefix, 9) == 0;
  if (has_jfif) {
    std::memcpy(jpeg.data() + 2 + 11, segment + 11, 5);
    return jpeg;
  }
  auto* out = static_cast<std::uint8_t*>(g_malloc(jpeg.size() + kJfifSize));
  std::memcpy(out, jpeg.data(), 2);
  std::memcpy(out + 2, segment, kJfifSize);
  std::memcpy(out + 2 + kJfifSize, jpeg.data() + 2, jpeg.size() - 2);
  return ByteArray(out, jpeg.size() + kJfifSize, g_free);
}

}  // namespace

ByteArray EncodeImage(ByteArray pixels, EncodeRequest const& request) {
  EnsureVipsStarted();
  std::size_t expected = std::size_t{request.width} * request.height * 4;
  if (request.width == 0 || request.height == 0 || pixels.size() != expected) {
    ThrowStatus(status::invalid_argument,
                "The pixel array holds " + std::to_string(pixels.size()) + " bytes; " +
                    std::to_string(request.width) + " by " + std::to_string(request.height) +
                    " BGRA pixels need " + std::to_string(expected) + ".");
  }
  if (!(request.dpi_x > 0) || !(request.dpi_y > 0) || !std::isfinite(request.dpi_x) ||
      !std::isfinite(request.dpi_y)) {
    ThrowStatus(status::invalid_argument, "The resolution must be a positive number of dots per inch.");
  }
  // libvips orders bands red, green, blue, alpha.
  std::uint8_t* data = pixels.data();
  for (std::size_t i = 0; i < expected; i += 4) std::swap(data[i], data[i + 2]);

  VipsImageRef image(vips_image_new_from_memory(data, expected, static_cast<int>(request.width),
                                                static_cast<int>(request.height), 4, VIPS_FORMAT_UCHAR));
  if (!image) ThrowVipsError(status::invalid_argument);
  image = Apply([&](VipsImage** out) {
    return vips_copy(image.get(), out, "interpretation", VIPS_INTERPRETATION_sRGB, "xres",
                     request.dpi_x / kMillimetresPerInch, "yres", request.dpi_y / kMillimetresPerInch, nullptr);
  });
  bool keep_alpha = request.format == EncodedFormat::Png && request.alpha_mode != BitmapAlphaMode::Ignore;
  if (!keep_alpha) {
    image = Apply([&](VipsImage** out) { return vips_extract_band(image.get(), out, 0, "n", 3, nullptr); });
  } else if (request.alpha_mode == BitmapAlphaMode::Premultiplied) {
    image = Apply([&](VipsImage** out) { return vips_unpremultiply(image.get(), out, nullptr); });
    image = Apply([&](VipsImage** out) { return vips_cast_uchar(image.get(), out, nullptr); });
  }

  void* encoded = nullptr;
  std::size_t length = 0;
  vips_error_clear();
  int failed = request.format == EncodedFormat::Jpeg
                   ? vips_jpegsave_buffer(image.get(), &encoded, &length, "Q", request.quality, "strip", TRUE,
                                          nullptr)
                   : vips_pngsave_buffer(image.get(), &encoded, &length, "compression", kPngCompression,
                                         "strip", TRUE, nullptr);
  if (failed) ThrowVipsError(imaging_status::bad_image);
  ByteArray result(static_cast<std::uint8_t*>(encoded), length, g_free);
  if (request.format == EncodedFormat::Jpeg) return WithJfifDensity(std::move(result), request.dpi_x, request.dpi_y);
  return result;
}

}  // namespace platform::imaging

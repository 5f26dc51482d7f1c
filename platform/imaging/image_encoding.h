// Encoding one frame of BGRA pixels to PNG or JPEG with libvips. The image
// carries nothing but its pixels and its resolution: no profile, no EXIF, no
// comments.
//
// Implemented in image_encoding.cpp.
#pragma once

#include <cstdint>

#include "platform/imaging/bitmap_types.h"

namespace platform::imaging {

enum class EncodedFormat { Png, Jpeg };

struct EncodeRequest {
  EncodedFormat format = EncodedFormat::Png;
  BitmapAlphaMode alpha_mode = BitmapAlphaMode::Straight;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double dpi_x = 96.0;
  double dpi_y = 96.0;
  // JPEG quality, 1 to 100.
  int quality = 90;
};

// The encoded image. Takes the pixels over and reorders them in place.
ByteArray EncodeImage(ByteArray pixels, EncodeRequest const& request);

}  // namespace platform::imaging

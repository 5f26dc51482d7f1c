// One encoded image held in memory and decoded on demand.
//
// Opening reads only the header: which loader the content calls for (found
// from the bytes alone, never from a file name), the first frame's stored
// size and its orientation. The pixels are decoded when asked for, at the size
// asked for, in this order, each step chosen because it is the cheap place
// for it:
//
//   1. load, shrinking on load where the format can (JPEG decodes at 1/2, 1/4
//      or 1/8 scale in the DCT, the largest factor that still leaves at least
//      1.25 times the requested size for step 3, where the sharpness is
//      kept), so a 12-megapixel photo is never decoded whole for a
//      2-megapixel result. The load is decoded into memory by the calling
//      thread alone, so a loader's failure always reaches this call; the
//      steps after it run on all of libvips' workers. What is kept, and
//      what a decoder holds on its way, stays within kDecodeMemoryLimit:
//      a larger streaming load is box-shrunk as it arrives, and a picture
//      whose decoder holds too much at once is refused before it starts;
//   2. for images with alpha: to 8-bit sRGB first, so the reduction below
//      works on premultiplied 8-bit colour;
//   3. reduce to the exact size with Lanczos-3, stretched over the factor
//      (libvips box-shrinks first by any integer part of it past 2);
//   4. for images without alpha: to 8-bit sRGB now, on the smaller image.
//      An embedded ICC profile is converted from; an untagged image is taken
//      as sRGB already and left alone; CMYK always goes to sRGB;
//   5. turn upright by the orientation metadata, on the final, small image;
//   6. BGRA with the alpha asked for, into one array of exactly the size
//      asked for.
//
// BMP has no trusted loader in libvips here; it is read by BmpImage. An
// uncompressed bitmap's rows are decoded from the file's bytes as the steps
// above ask for them, so it never exists whole at its full size; a
// compressed one is decoded whole, once, at step 1. A bitmap that carries a
// JPEG or PNG image is that image.
//
// Implemented in source_image.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/imaging/bitmap_types.h"
#include "platform/imaging/bmp_image.h"

namespace platform::imaging {

// Bytes shared with whoever produced them; owner keeps data alive.
struct EncodedBytes {
  std::shared_ptr<void const> owner;
  std::uint8_t const* data = nullptr;
  std::size_t size = 0;
};

struct PixelRequest {
  // In the stored axes of the frame; 0 keeps that side.
  std::uint32_t scaled_width = 0;
  std::uint32_t scaled_height = 0;
  BitmapInterpolationMode interpolation = BitmapInterpolationMode::Fant;
  BitmapAlphaMode alpha_mode = BitmapAlphaMode::Straight;
  bool respect_orientation = true;
  bool convert_to_srgb = true;
};

// The most pixels a frame may declare, as other image servers allow by
// default (16383 squared); a few kilobytes of JPEG can claim gigapixels.
inline constexpr std::uint64_t kMaxFramePixels = 16383ull * 16383ull;

// The most memory a decode holds at once: the decoded image kept for the
// steps after the load, or what a decoder must hold whole before its first
// row (decoder_footprint.h). Past it a streaming load is box-shrunk on its
// way into memory, and anything else is refused with the picture's size, so
// a few kilobytes that declare gigapixels cost a pick no more than this.
// A 12-megapixel photo decodes within it as it is (48 MB with alpha).
inline constexpr std::uint64_t kDecodeMemoryLimit = 64ull << 20;

class SourceImage {
 public:
  // Reads the header. Unknown content, a damaged header or a frame larger
  // than kMaxFramePixels raise the platform error.
  static std::unique_ptr<SourceImage> Open(EncodedBytes bytes);

  std::uint32_t PixelWidth() const noexcept { return width_; }
  std::uint32_t PixelHeight() const noexcept { return height_; }
  // The first frame as displayed, after its orientation metadata.
  std::uint32_t OrientedPixelWidth() const noexcept { return SwapsAxes() ? height_ : width_; }
  std::uint32_t OrientedPixelHeight() const noexcept { return SwapsAxes() ? width_ : height_; }

  // Decodes the first frame as the request says: BGRA, 4 bytes a pixel, rows
  // top to bottom without gaps.
  ByteArray Pixels(PixelRequest const& request) const;

 private:
  enum class Kind { Vips, Bmp };

  SourceImage(EncodedBytes bytes, Kind kind) : bytes_(std::move(bytes)), kind_(kind) {}
  static std::unique_ptr<SourceImage> OpenWithVips(EncodedBytes bytes);
  bool SwapsAxes() const noexcept { return orientation_ >= 5 && orientation_ <= 8; }

  EncodedBytes bytes_;
  Kind kind_;
  std::string loader_;
  std::optional<BmpImage> bitmap_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  int orientation_ = 1;
};

}  // namespace platform::imaging

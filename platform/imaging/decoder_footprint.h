// How much memory a decoder holds at once before it can hand over rows, read
// from the encoded bytes alone, so that a picture whose decoder would hold
// more than a pick may use is refused before the decoder starts.
//
// Most decoders here stream: a baseline JPEG (in its 8-, 16- or 32-row MCU
// bands), a non-interlaced PNG and an uncompressed bitmap give rows one
// after the other, and a TIFF one strip or tile row at a time. Others hold a
// whole image first: a progressive JPEG keeps every DCT coefficient of the
// frame (two bytes per sample, whatever it is shrunk to on load), an
// interlaced PNG the whole frame, and WebP, HEIF and the rest of libvips'
// loaders decode the whole frame before the first row comes out.
//
// Implemented in decoder_footprint.cpp.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace platform::imaging {

// A frame as a loader gives it: its size and how wide its pixels are.
struct FrameShape {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t pixel_bytes = 0;  // bands times bytes per sample

  std::uint64_t Bytes() const noexcept { return width * height * pixel_bytes; }
};

// The bytes the loader (libvips' class name) holds at once for this content,
// beyond the few rows every decoder works on; frame is what the loader gives
// at full size. Content that cannot be read counts as a whole frame.
std::uint64_t DecoderHolding(std::string_view loader, std::span<std::uint8_t const> content,
                             FrameShape const& frame);

}  // namespace platform::imaging

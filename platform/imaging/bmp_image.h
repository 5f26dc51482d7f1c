// Windows and OS/2 bitmaps (BMP), read by hand.
//
// A bitmap is a 14-byte file header ("BM", the file size, the offset of the
// pixel data), an info header whose length names its kind, optional
// bit-field masks, an optional colour table, the pixel data and, for the
// newest header, an optional ICC profile. The kinds read here:
//
//   12 bytes       OS/2 1.x / Windows core header: 16-bit sizes, 3-byte
//                  colour table entries, no compression;
//   16 to 64       OS/2 2.x: the Windows layout cut short anywhere after the
//                  bit depth; compression 3 and 4 mean OS/2's Huffman and
//                  RLE24, which are refused;
//   40, 52, 56     Windows 3 and its bit-field extensions;
//   108, 124       Windows 4 and 5, the latter with an embedded profile.
//
// Pixels are 1, 2, 4 or 8 bits through the colour table, 16 or 32 bits
// through bit-field masks of any layout (each mask one run of bits, none
// overlapping; a value of n bits is scaled to 8 so that its largest value
// is 255), or 24 bits BGR. Rows run bottom-up unless the height is negative,
// each padded to four bytes; RLE8 and RLE4 pack them with runs, literal
// runs, end-of-line, end-of-bitmap and delta codes, and pixels that a delta
// or an early end skips stay transparent. A Windows bitmap may instead
// carry a whole JPEG or PNG image as its pixel data.
//
// Everything that can be checked without looking at colour values is
// checked by Read, so a bitmap is either refused there with its reason or
// decodes completely: the header's sizes and fields, that the colour table
// and the pixel data lie inside the file, the masks, and, where the colour
// table is shorter than the pixel size could address, that no pixel names a
// missing entry. Only a compressed bitmap is checked as it is decoded.
//
// Nothing here allocates by what a header claims: uncompressed rows are read
// straight from the file's bytes on demand, and only a compressed bitmap is
// decoded whole, into the one array its caller provides.
//
// Implemented in bmp_image.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace platform::imaging {

class BmpImage {
 public:
  // A byte range of the file.
  struct Range {
    std::size_t offset = 0;
    std::size_t size = 0;
  };

  // Whether the bytes start like a bitmap ("BM" and room for an info header
  // size); Read decides whether they are one.
  static bool Sniff(std::span<std::uint8_t const> file) noexcept;

  // Checks the bitmap as described above; the platform error with the
  // reason, in words a user can act on, when it cannot be decoded. Frames of
  // more than max_pixels are refused before anything else is looked at. The
  // bytes must outlive the object.
  static BmpImage Read(std::span<std::uint8_t const> file, std::uint64_t max_pixels);

  std::uint32_t Width() const noexcept { return width_; }
  std::uint32_t Height() const noexcept { return height_; }
  // 3 (RGB) or 4 (RGBA) bytes per decoded pixel. A compressed bitmap may
  // skip pixels, so it always decodes with alpha.
  int Bands() const noexcept { return alpha_ || compressed() ? 4 : 3; }
  bool Compressed() const noexcept { return compressed(); }
  // The JPEG or PNG image that stands in for the pixel data, if any; nothing
  // else of the bitmap is then used.
  std::optional<Range> Embedded() const noexcept { return embedded_; }
  // The embedded ICC profile, if any.
  std::optional<Range> Profile() const noexcept { return profile_; }

  // Uncompressed bitmaps: count pixels of the displayed row y (0 at the
  // top), from column left, Bands() bytes each.
  void ReadRow(std::uint32_t y, std::uint32_t left, std::uint32_t count, std::uint8_t* out) const noexcept;

  // Compressed bitmaps: the whole frame, RGBA, rows top to bottom, into
  // out, which holds Width() * Height() * 4 zero bytes. Answers whether every
  // pixel was given a colour. Damaged data raises the platform error.
  bool DecodeRle(std::uint8_t* out) const;

 private:
  enum class Encoding { Indexed, Masked, Bgr24, Rle8, Rle4, Embedded };

  struct Mask {
    std::uint32_t mask = 0;
    int shift = 0;
    // The largest value of the field; 0 for an empty mask.
    std::uint32_t max = 0;
  };

  BmpImage() = default;
  bool compressed() const noexcept { return encoding_ == Encoding::Rle8 || encoding_ == Encoding::Rle4; }
  static std::uint8_t Scale(std::uint32_t pixel, Mask const& mask) noexcept;
  void CheckIndices() const;

  std::span<std::uint8_t const> file_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  bool top_down_ = false;
  int bits_ = 0;
  Encoding encoding_ = Encoding::Indexed;
  bool alpha_ = false;
  Mask red_, green_, blue_, alpha_mask_;
  // RGB entries; colours_ of them are real.
  std::array<std::array<std::uint8_t, 3>, 256> palette_{};
  std::uint32_t colours_ = 0;
  std::size_t pixels_at_ = 0;
  std::size_t row_bytes_ = 0;
  std::optional<Range> embedded_;
  std::optional<Range> profile_;
};

}  // namespace platform::imaging

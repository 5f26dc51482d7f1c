// Bitmaps written byte by byte, with every header variant, pixel layout and
// defect that bitmap readers meet, and the pixels each should decode to.
// The kinds follow the cases of the widely used BMP test suite (its "good",
// "questionable" and "bad" sets), rebuilt small: the tests make them here
// rather than ship the suite's files.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrone::testing_images {

using BmpBytes = std::vector<std::uint8_t>;
using Rgba = std::array<std::uint8_t, 4>;

// What to write. Defaults give a plain 8-bit Windows 3 bitmap.
struct BmpSpec {
  std::uint32_t header_size = 40;  // 12, 16..64 (OS/2 2.x), 40, 52, 56, 108, 124
  std::int32_t width = 13;
  std::int32_t height = 6;  // negative: stored top-down
  std::uint16_t planes = 1;
  std::uint16_t bits = 8;
  std::uint32_t compression = 0;
  // RGB entries, written as BGR (core header) or BGRX.
  std::vector<std::array<std::uint8_t, 3>> palette;
  // biClrUsed; by default the palette's length.
  std::optional<std::uint32_t> colours_used;
  // Red, green, blue and alpha masks: inside the header from 52 bytes on,
  // else written right after it (3 or 4 of them).
  std::vector<std::uint32_t> masks;
  // Bytes between the colour table and the pixels.
  std::size_t gap = 0;
  BmpBytes pixels;
  // Version 5: colour space type and a profile written after the pixels.
  std::uint32_t colour_space = 0x73524742;  // "sRGB"
  BmpBytes profile;
  std::size_t profile_gap = 0;
  // Overrides of fields readers should not trust.
  std::optional<std::uint32_t> file_size;
  std::optional<std::uint32_t> image_size;
  std::optional<std::uint32_t> pixels_at;
  std::int32_t x_density = 2835;
  std::int32_t y_density = 2835;
};

BmpBytes WriteBmp(BmpSpec const& spec);

// Pixel data for rows given top to bottom, stored bottom-up unless top_down,
// each row padded to 4 bytes.
BmpBytes PackIndexed(std::vector<std::vector<std::uint8_t>> const& rows, int bits, bool top_down = false);
BmpBytes PackMasked(std::vector<std::vector<std::uint32_t>> const& rows, int bits, bool top_down = false);

// The test picture: colour index (x, y) of a palette of `colours` entries,
// and a palette whose entries are all different.
std::vector<std::vector<std::uint8_t>> IndexPicture(int width, int height, int colours);
std::vector<std::array<std::uint8_t, 3>> TestPalette(int colours);

// Channel c (0 red .. 3 alpha) of pixel (x, y) for a field of max + 1
// values, and its 8-bit value.
std::uint32_t FieldValue(int x, int y, int c, std::uint32_t max);
std::uint8_t To8(std::uint32_t value, std::uint32_t max);

}  // namespace tavrone::testing_images

/*
 * Builds bitmap files in memory for tests, along with the picture contents that go into them.
 * IndexPicture and TestPalette, or FieldValue for bit fields, give predictable values; PackIndexed
 * and PackMasked turn rows of them into padded pixel bytes; WriteBmp places those bytes behind the
 * headers a BmpSpec asks for. Overrides in the spec are written as given, without a check, so a
 * file can contradict itself. The functions share no state.
 */
#include "tests/imaging/bmp_fixtures.h"

namespace tavrone::testing_images {
namespace {

void Put16(BmpBytes& out, std::size_t at, std::uint32_t value) {
  out[at] = static_cast<std::uint8_t>(value);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(BmpBytes& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

void Append(BmpBytes& out, BmpBytes const& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

}  // namespace

// Grows one buffer front to back and fills each offset or size once the bytes it describes are in
// place. Later fields are written only if header_size reaches past them; a 16-byte header ends
// after the bit count.
BmpBytes WriteBmp(BmpSpec const& spec) {
  bool const core = spec.header_size == 12;
  BmpBytes out(14 + spec.header_size, 0);
  out[0] = 'B';
  out[1] = 'M';
  std::size_t const info = 14;
  Put32(out, info, spec.header_size);
  if (core) {
    Put16(out, info + 4, static_cast<std::uint32_t>(spec.width));
    Put16(out, info + 6, static_cast<std::uint32_t>(spec.height));
    Put16(out, info + 8, spec.planes);
    Put16(out, info + 10, spec.bits);
  } else {
    Put32(out, info + 4, static_cast<std::uint32_t>(spec.width));
    Put32(out, info + 8, static_cast<std::uint32_t>(spec.height));
    Put16(out, info + 12, spec.planes);
    Put16(out, info + 14, spec.bits);
    if (spec.header_size >= 20) Put32(out, info + 16, spec.compression);
    if (spec.header_size >= 24) {
      Put32(out, info + 20, spec.image_size.value_or(static_cast<std::uint32_t>(spec.pixels.size())));
    }
    if (spec.header_size >= 32) {
      Put32(out, info + 24, static_cast<std::uint32_t>(spec.x_density));
      Put32(out, info + 28, static_cast<std::uint32_t>(spec.y_density));
    }
    if (spec.header_size >= 36) {
      Put32(out, info + 32, spec.colours_used.value_or(static_cast<std::uint32_t>(spec.palette.size())));
    }
    // 64 bytes is the OS/2 2.x header, which does not keep colour masks at this offset.
    bool const windows_masks = spec.header_size >= 52 && spec.header_size != 64;
    if (windows_masks) {
      for (std::size_t i = 0; i < spec.masks.size() && i < (spec.header_size >= 56 ? 4u : 3u); ++i) {
        Put32(out, info + 40 + 4 * i, spec.masks[i]);
      }
    }
    if (spec.header_size >= 108) Put32(out, info + 56, spec.colour_space);
  }
  // A 40-byte header has no room for masks, so they follow it, ahead of the palette: three add 12
  // bytes, four add 16.
  if (spec.header_size == 40) {
    for (std::uint32_t mask : spec.masks) {
      out.resize(out.size() + 4);
      Put32(out, out.size() - 4, mask);
    }
  }
  for (auto const& entry : spec.palette) {
    out.push_back(entry[2]);
    out.push_back(entry[1]);
    out.push_back(entry[0]);
    if (!core) out.push_back(0);
  }
  out.resize(out.size() + spec.gap, 0xAA);
  Put32(out, 10, spec.pixels_at.value_or(static_cast<std::uint32_t>(out.size())));
  Append(out, spec.pixels);
  if (!spec.profile.empty()) {
    out.resize(out.size() + spec.profile_gap, 0);
    // The profile offset counts from the info header, not from the start of the file. Both fields
    // need a 124-byte header.
    Put32(out, info + 112, static_cast<std::uint32_t>(out.size() - info));
    Put32(out, info + 116, static_cast<std::uint32_t>(spec.profile.size()));
    Append(out, spec.profile);
  }
  // Comes last because the default is the finished length, profile included.
  Put32(out, 2, spec.file_size.value_or(static_cast<std::uint32_t>(out.size())));
  return out;
}

BmpBytes PackIndexed(std::vector<std::vector<std::uint8_t>> const& rows, int bits, bool top_down) {
  BmpBytes out;
  std::size_t const width = rows.empty() ? 0 : rows[0].size();
  // Rounds up to whole 32-bit words: 13 pixels of 4 bits are 52 bits, and (52 + 31) / 32 * 4 gives
  // 8 bytes.
  std::size_t const row_bytes = (width * static_cast<std::size_t>(bits) + 31) / 32 * 4;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto const& row = rows[top_down ? i : rows.size() - 1 - i];
    BmpBytes packed(row_bytes, 0);
    for (std::size_t x = 0; x < width; ++x) {
      std::size_t bit = x * static_cast<std::size_t>(bits);
      // The leftmost pixel takes the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1 by 0. An
      // index too large for its bits would spill into its neighbour.
      packed[bit / 8] = static_cast<std::uint8_t>(packed[bit / 8] | row[x] << (8 - bits - static_cast<int>(bit % 8)));
    }
    Append(out, packed);
  }
  return out;
}

BmpBytes PackMasked(std::vector<std::vector<std::uint32_t>> const& rows, int bits, bool top_down) {
  BmpBytes out;
  std::size_t const width = rows.empty() ? 0 : rows[0].size();
  std::size_t const bytes = static_cast<std::size_t>(bits) / 8;
  std::size_t const row_bytes = (width * bytes + 3) / 4 * 4;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto const& row = rows[top_down ? i : rows.size() - 1 - i];
    BmpBytes packed(row_bytes, 0);
    for (std::size_t x = 0; x < width; ++x) {
      // Low byte first, so a 24-bit 0xRRGGBB value is stored as blue, green, red.
      for (std::size_t b = 0; b < bytes; ++b) packed[x * bytes + b] = static_cast<std::uint8_t>(row[x] >> (8 * b));
    }
    Append(out, packed);
  }
  return out;
}

std::vector<std::vector<std::uint8_t>> IndexPicture(int width, int height, int colours) {
  std::vector<std::vector<std::uint8_t>> rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    // At 13 by 6 the sum peaks at 12 * 5 + 5 * 3 = 75, so a large palette is not used to its end.
    for (int x = 0; x < width; ++x) rows[static_cast<std::size_t>(y)].push_back(static_cast<std::uint8_t>((x * 5 + y * 3) % colours));
  }
  return rows;
}

std::vector<std::array<std::uint8_t, 3>> TestPalette(int colours) {
  std::vector<std::array<std::uint8_t, 3>> palette;
  for (int i = 0; i < colours; ++i) {
    // 37 is odd, so red alone tells the first 256 entries apart; entry 256 repeats entry 0. An
    // entry does not depend on the palette's length.
    palette.push_back({static_cast<std::uint8_t>(i * 37 % 256), static_cast<std::uint8_t>((i * 91 + 40) % 256),
                       static_cast<std::uint8_t>((255 - i * 53 % 256))});
  }
  return palette;
}

std::uint32_t FieldValue(int x, int y, int c, std::uint32_t max) {
  if (max == 0) return 0;
  std::uint64_t v = static_cast<std::uint64_t>(x) * 7919u + static_cast<std::uint64_t>(y) * 104729u +
                    static_cast<std::uint64_t>(c) * 15485863u;
  // The sum is 64 bits wide because max + 1 would wrap to 0 for a full 32-bit mask. Pixel (1, 0),
  // channel 0, max 31 gives 7919 % 32 = 15.
  return static_cast<std::uint32_t>(v % (std::uint64_t{max} + 1));
}

std::uint8_t To8(std::uint32_t value, std::uint32_t max) {
  if (max == 0) return 0;
  // Adding half of max rounds to the nearest level: 16 of 31 gives (4080 + 15) / 31 = 132.
  return static_cast<std::uint8_t>((std::uint64_t{value} * 255 + max / 2) / max);
}

}  // namespace tavrone::testing_images

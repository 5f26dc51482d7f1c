#include "platform/imaging/bmp_image.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <string>

#include "platform/imaging/imaging_status.h"

namespace platform::imaging {
namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kOs2MinHeaderSize = 16;
constexpr std::uint32_t kOs2MaxHeaderSize = 64;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kV2HeaderSize = 52;
constexpr std::uint32_t kV3HeaderSize = 56;
constexpr std::uint32_t kV4HeaderSize = 108;
constexpr std::uint32_t kV5HeaderSize = 124;

// Compression field values.
constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitFields = 3;  // OS/2: Huffman 1D
constexpr std::uint32_t kJpeg = 4;       // OS/2: RLE24
constexpr std::uint32_t kPng = 5;
constexpr std::uint32_t kAlphaBitFields = 6;

// Colour space of a version 5 header whose profile follows the pixels.
constexpr std::uint32_t kProfileEmbedded = 0x4D424544;  // "MBED"

std::uint16_t Le16(std::uint8_t const* p) noexcept { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Le32(std::uint8_t const* p) noexcept {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

[[noreturn]] void Refuse(std::string const& reason) { ThrowStatus(imaging_status::bad_image, reason); }

std::string Hex(std::uint32_t value) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

}  // namespace

bool BmpImage::Sniff(std::span<std::uint8_t const> file) noexcept {
  return file.size() >= kFileHeaderSize + 4 && file[0] == 'B' && file[1] == 'M';
}

std::uint8_t BmpImage::Scale(std::uint32_t pixel, Mask const& mask) noexcept {
  if (mask.max == 0) return 0;
  std::uint64_t value = (pixel & mask.mask) >> mask.shift;
  return static_cast<std::uint8_t>((value * 255 + mask.max / 2) / mask.max);
}

BmpImage BmpImage::Read(std::span<std::uint8_t const> file, std::uint64_t max_pixels) {
  if (!Sniff(file)) Refuse("The file is not a bitmap.");
  std::uint8_t const* data = file.data();
  std::size_t const size = file.size();
  std::uint32_t const header_size = Le32(data + kFileHeaderSize);
  bool const core = header_size == kCoreHeaderSize;
  bool const windows = header_size == kInfoHeaderSize || header_size == kV2HeaderSize ||
                       header_size == kV3HeaderSize || header_size == kV4HeaderSize ||
                       header_size == kV5HeaderSize;
  bool const os2 = !windows && header_size >= kOs2MinHeaderSize && header_size <= kOs2MaxHeaderSize &&
                   header_size % 4 == 0;
  if (!core && !windows && !os2) {
    Refuse("The bitmap has an info header of " + std::to_string(header_size) +
           " bytes, which is none of the known kinds.");
  }
  if (size < kFileHeaderSize + header_size) Refuse("The bitmap is truncated: it ends inside its header.");
  std::uint8_t const* info = data + kFileHeaderSize;

  BmpImage image;
  image.file_ = file;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint32_t planes = 0;
  std::uint32_t compression = kRgb;
  std::uint32_t declared_colours = 0;
  std::uint32_t image_size = 0;
  if (core) {
    width = Le16(info + 4);
    height = Le16(info + 6);
    planes = Le16(info + 8);
    image.bits_ = Le16(info + 10);
  } else {
    width = static_cast<std::int32_t>(Le32(info + 4));
    height = static_cast<std::int32_t>(Le32(info + 8));
    planes = Le16(info + 12);
    image.bits_ = Le16(info + 14);
    if (header_size >= 20) compression = Le32(info + 16);
    if (header_size >= 24) image_size = Le32(info + 20);
    if (header_size >= 36) declared_colours = Le32(info + 32);
  }
  if (width <= 0) Refuse("The bitmap declares a width of " + std::to_string(width) + " pixels.");
  if (height == 0) Refuse("The bitmap declares a height of 0 pixels.");
  image.top_down_ = height < 0;
  if (height < 0) height = -height;
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > max_pixels) {
    Refuse("The image declares " + std::to_string(width) + " by " + std::to_string(height) + " pixels; at most " +
           std::to_string(max_pixels) + " pixels are decoded.");
  }
  image.width_ = static_cast<std::uint32_t>(width);
  image.height_ = static_cast<std::uint32_t>(height);
  if (planes != 1) {
    Refuse("The bitmap declares " + std::to_string(planes) + " colour planes; a bitmap has exactly one.");
  }

  // The kind of pixel data.
  int const bits = image.bits_;
  auto bad_pairing = [&] {
    Refuse("The bitmap's compression method " + std::to_string(compression) + " cannot be used with " +
           std::to_string(bits) + "-bit pixels.");
  };
  if (os2 && (compression == kBitFields || compression == kJpeg)) {
    Refuse(compression == kBitFields ? "The bitmap uses OS/2 Huffman compression, which is not supported."
                                     : "The bitmap uses OS/2 RLE24 compression, which is not supported.");
  }
  if (!core && !os2 && (compression == kJpeg || compression == kPng)) {
    image.encoding_ = Encoding::Embedded;
  } else if (compression == kRle8 || compression == kRle4) {
    if (bits != (compression == kRle8 ? 8 : 4)) bad_pairing();
    if (image.top_down_) Refuse("The bitmap is compressed but stored top-down, which the format does not allow.");
    image.encoding_ = compression == kRle8 ? Encoding::Rle8 : Encoding::Rle4;
  } else if (compression == kRgb || compression == kBitFields || compression == kAlphaBitFields) {
    bool const masked = compression != kRgb;
    switch (bits) {
      case 1:
      case 2:
      case 4:
      case 8:
        if (masked) bad_pairing();
        image.encoding_ = Encoding::Indexed;
        break;
      case 16:
      case 32:
        image.encoding_ = Encoding::Masked;
        break;
      case 24:
        if (masked) bad_pairing();
        image.encoding_ = Encoding::Bgr24;
        break;
      default:
        Refuse("The bitmap declares " + std::to_string(bits) +
               "-bit pixels; bitmaps have 1, 2, 4, 8, 16, 24 or 32.");
    }
  } else {
    Refuse("The bitmap uses compression method " + std::to_string(compression) + ", which is not supported.");
  }

  // Bit-field masks: in the header from version 2 on, else right after it.
  std::size_t table_at = kFileHeaderSize + header_size;
  if (image.encoding_ == Encoding::Masked) {
    std::uint32_t masks[4] = {};
    if (compression == kRgb) {
      if (bits == 16) {
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
      } else {
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
      }
    } else if (header_size >= kV2HeaderSize) {
      for (int i = 0; i < 3; ++i) masks[i] = Le32(info + 40 + 4 * i);
      if (header_size >= kV3HeaderSize) masks[3] = Le32(info + 52);
    } else {
      std::size_t count = compression == kAlphaBitFields ? 4 : 3;
      if (size < table_at + 4 * count) Refuse("The bitmap is truncated: it ends inside its colour masks.");
      for (std::size_t i = 0; i < count; ++i) masks[i] = Le32(data + table_at + 4 * i);
      table_at += 4 * count;
    }
    char const* names[4] = {"red", "green", "blue", "alpha"};
    Mask* fields[4] = {&image.red_, &image.green_, &image.blue_, &image.alpha_mask_};
    std::uint32_t used = 0;
    for (int i = 0; i < 4; ++i) {
      std::uint32_t mask = masks[i];
      if (bits == 16 && mask > 0xFFFF) {
        Refuse(std::string("The bitmap's ") + names[i] + " mask " + Hex(mask) + " lies outside its 16-bit pixels.");
      }
      if (mask == 0) continue;
      int shift = std::countr_zero(mask);
      std::uint32_t run = mask >> shift;
      if ((run & (run + 1)) != 0) {
        Refuse(std::string("The bitmap's ") + names[i] + " mask " + Hex(mask) + " is not one run of bits.");
      }
      if (used & mask) Refuse("The bitmap's colour masks overlap.");
      used |= mask;
      fields[i]->mask = mask;
      fields[i]->shift = shift;
      fields[i]->max = run;
    }
    if ((used & ~image.alpha_mask_.mask) == 0) Refuse("The bitmap's colour masks hold no colour.");
    image.alpha_ = image.alpha_mask_.max != 0;
  }

  // The colour table, for pixels that index one. Its length is what the
  // header declares, or what the pixel size can address, and never more
  // than fits before the pixel data (OS/2 1.x bitmaps only say it that way).
  std::size_t const pixels_at = Le32(data + 10);
  if (pixels_at < table_at) Refuse("The bitmap's pixel data would start inside its header.");
  if (pixels_at > size) Refuse("The bitmap is truncated: its pixel data would start past its end.");
  image.pixels_at_ = pixels_at;
  bool const indexed =
      image.encoding_ == Encoding::Indexed || image.encoding_ == Encoding::Rle8 || image.encoding_ == Encoding::Rle4;
  std::size_t const entry = core ? 3 : 4;
  // Deeper pixels may come with a suggested palette, which is not used; a
  // claim longer than the file is nonsense all the same.
  if (declared_colours != 0 && table_at + std::uint64_t{declared_colours} * entry > size) {
    Refuse("The bitmap declares a colour table of " + std::to_string(declared_colours) +
           " entries, more than the file holds.");
  }
  if (indexed) {
    std::uint64_t const addressable = std::uint64_t{1} << bits;
    std::uint64_t count = declared_colours == 0 || declared_colours > addressable ? addressable : declared_colours;
    count = std::min<std::uint64_t>(count, (pixels_at - table_at) / entry);
    if (count == 0) Refuse("The bitmap has no colour table.");
    image.colours_ = static_cast<std::uint32_t>(count);
    for (std::uint32_t i = 0; i < image.colours_; ++i) {
      std::uint8_t const* p = data + table_at + i * entry;
      image.palette_[i] = {p[2], p[1], p[0]};
    }
  }

  if (image.encoding_ == Encoding::Embedded) {
    std::size_t available = size - pixels_at;
    std::size_t length = image_size != 0 && image_size <= available ? image_size : available;
    if (length == 0) Refuse("The bitmap is truncated: its embedded image is missing.");
    image.embedded_ = Range{pixels_at, length};
    return image;
  }
  if (!image.compressed()) {
    image.row_bytes_ = static_cast<std::size_t>((std::uint64_t{image.width_} * static_cast<std::uint64_t>(bits) + 31) / 32 * 4);
    // Both factors are bounded by the pixel limit, so this cannot overflow.
    std::uint64_t needed = std::uint64_t{image.row_bytes_} * image.height_;
    if (needed > size - pixels_at) Refuse("The bitmap is truncated: its pixels end before its last row.");
  }

  if (header_size >= kV5HeaderSize && Le32(info + 56) == kProfileEmbedded) {
    // The profile's offset counts from the start of the info header. One
    // that lies outside the file is ignored, like one that cannot be used.
    std::uint64_t at = kFileHeaderSize + std::uint64_t{Le32(info + 112)};
    std::uint64_t length = Le32(info + 116);
    if (length != 0 && at + length <= size) image.profile_ = Range{static_cast<std::size_t>(at), static_cast<std::size_t>(length)};
  }

  if (image.encoding_ == Encoding::Indexed && image.colours_ < (1u << bits)) image.CheckIndices();
  return image;
}

void BmpImage::CheckIndices() const {
  std::uint8_t const* rows = file_.data() + pixels_at_;
  unsigned const mask = (1u << bits_) - 1;
  for (std::uint32_t row = 0; row < height_; ++row) {
    std::uint8_t const* p = rows + std::size_t{row} * row_bytes_;
    for (std::uint32_t x = 0; x < width_; ++x) {
      std::size_t bit = std::size_t{x} * static_cast<std::size_t>(bits_);
      unsigned index = (p[bit / 8] >> (8 - bits_ - bit % 8)) & mask;
      if (index >= colours_) {
        std::uint32_t y = top_down_ ? row : height_ - 1 - row;
        Refuse("The bitmap's pixel at " + std::to_string(x) + ", " + std::to_string(y) + " uses colour " +
               std::to_string(index) + ", but its colour table has only " + std::to_string(colours_) + " entries.");
      }
    }
  }
}

void BmpImage::ReadRow(std::uint32_t y, std::uint32_t left, std::uint32_t count, std::uint8_t* out) const noexcept {
  std::uint32_t const stored = top_down_ ? y : height_ - 1 - y;
  std::uint8_t const* row = file_.data() + pixels_at_ + std::size_t{stored} * row_bytes_;
  switch (encoding_) {
    case Encoding::Indexed: {
      unsigned const mask = (1u << bits_) - 1;
      for (std::uint32_t x = left; x < left + count; ++x) {
        std::size_t bit = std::size_t{x} * static_cast<std::size_t>(bits_);
        auto const& colour = palette_[(row[bit / 8] >> (8 - bits_ - bit % 8)) & mask];
        *out++ = colour[0];
        *out++ = colour[1];
        *out++ = colour[2];
      }
      break;
    }
    case Encoding::Bgr24:
      for (std::uint32_t x = left; x < left + count; ++x) {
        std::uint8_t const* p = row + std::size_t{x} * 3;
        *out++ = p[2];
        *out++ = p[1];
        *out++ = p[0];
      }
      break;
    case Encoding::Masked:
      for (std::uint32_t x = left; x < left + count; ++x) {
        std::uint32_t pixel = bits_ == 16 ? Le16(row + std::size_t{x} * 2) : Le32(row + std::size_t{x} * 4);
        *out++ = Scale(pixel, red_);
        *out++ = Scale(pixel, green_);
        *out++ = Scale(pixel, blue_);
        if (alpha_) *out++ = Scale(pixel, alpha_mask_);
      }
      break;
    case Encoding::Rle8:
    case Encoding::Rle4:
    case Encoding::Embedded:
      break;
  }
}

bool BmpImage::DecodeRle(std::uint8_t* out) const {
  std::uint8_t const* p = file_.data() + pixels_at_;
  std::uint8_t const* const end = file_.data() + file_.size();
  bool const rle4 = encoding_ == Encoding::Rle4;
  // x runs along the stored row, y counts stored rows from the bottom.
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint64_t painted = 0;
  auto put = [&](unsigned index) {
    if (y >= height_) Refuse("The bitmap's compressed data runs past its last row.");
    if (x >= width_) Refuse("The bitmap's compressed data runs past the end of a row.");
    if (index >= colours_) {
      Refuse("The bitmap's compressed data uses colour " + std::to_string(index) + ", but its colour table has only " +
             std::to_string(colours_) + " entries.");
    }
    std::uint8_t* pixel = out + (std::size_t{height_ - 1 - y} * width_ + x) * 4;
    pixel[0] = palette_[index][0];
    pixel[1] = palette_[index][1];
    pixel[2] = palette_[index][2];
    pixel[3] = 255;
    ++x;
    ++painted;
  };
  auto truncated = [] { Refuse("The bitmap is truncated: its compressed data ends before its end code."); };

  for (;;) {
    if (end - p < 2) {
      // Some writers leave out the end code once every row is done.
      if (y >= height_ || (y == height_ - 1 && x == width_)) break;
      truncated();
    }
    unsigned const count = p[0];
    unsigned const value = p[1];
    p += 2;
    if (count > 0) {
      // A run: one index, or two alternating ones for RLE4.
      for (unsigned i = 0; i < count; ++i) put(rle4 ? (i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
      continue;
    }
    if (value == 1) break;  // end of bitmap
    if (value == 2) {       // delta
      if (end - p < 2) truncated();
      std::uint32_t nx = x + p[0];
      std::uint32_t ny = y + p[1];
      p += 2;
      if (nx > width_ || ny >= height_) {
        Refuse("The bitmap's compressed data moves outside the image.");
      }
      x = nx;
      y = ny;
      continue;
    }
    // A literal run of value indices, padded to a whole number of 16-bit
    // words.
    std::size_t bytes = rle4 ? (value + 1) / 2 : value;
    std::size_t padded = (bytes + 1) & ~std::size_t{1};
    if (static_cast<std::size_t>(end - p) < bytes) truncated();
    for (unsigned i = 0; i < value; ++i) put(rle4 ? (i % 2 == 0 ? p[i / 2] >> 4 : p[i / 2] & 0x0F) : p[i]);
    p += std::min<std::size_t>(padded, static_cast<std::size_t>(end - p));
  }
  return painted == std::uint64_t{width_} * height_;
}

}  // namespace platform::imaging

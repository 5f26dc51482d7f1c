#include "platform/imaging/decoder_footprint.h"

#include <algorithm>
#include <optional>

namespace platform::imaging {
namespace {

constexpr std::string_view kJpegLoader = "VipsForeignLoadJpegSource";
constexpr std::string_view kPngLoader = "VipsForeignLoadPngSource";
constexpr std::string_view kTiffLoader = "VipsForeignLoadTiffSource";

// libjpeg keeps each DCT coefficient of a progressive frame as a 16-bit
// value: 64 of them per 8x8 block.
constexpr std::uint64_t kBlockBytes = 64 * 2;

std::uint32_t Be16(std::uint8_t const* p) { return std::uint32_t{p[0]} << 8 | p[1]; }

// The coefficient memory of a progressive JPEG, or 0 for one that streams.
// Walks the markers from the start of the file to the first frame header.
std::optional<std::uint64_t> ProgressiveJpegCoefficients(std::span<std::uint8_t const> content) {
  std::size_t at = 2;  // after SOI
  while (at + 4 <= content.size()) {
    if (content[at] != 0xFF) return std::nullopt;
    std::uint8_t marker = content[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    std::size_t length = Be16(&content[at + 2]);
    bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (!frame) {
      at += 2 + length;
      continue;
    }
    bool progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
    if (!progressive) return 0;
    std::uint8_t const* header = &content[at + 4];
    if (at + 4 + 6 > content.size()) return std::nullopt;
    std::uint64_t height = Be16(header + 1), width = Be16(header + 3);
    std::size_t components = header[5];
    if (at + 4 + 6 + components * 3 > content.size()) return std::nullopt;
    std::uint32_t max_h = 1, max_v = 1;
    for (std::size_t c = 0; c < components; ++c) {
      std::uint8_t sampling = header[6 + c * 3 + 1];
      max_h = std::max<std::uint32_t>(max_h, sampling >> 4);
      max_v = std::max<std::uint32_t>(max_v, sampling & 15);
    }
    std::uint64_t total = 0;
    for (std::size_t c = 0; c < components; ++c) {
      std::uint8_t sampling = header[6 + c * 3 + 1];
      // Each component in whole blocks, padded to whole MCUs as libjpeg
      // allocates them.
      std::uint64_t h = std::max(1, sampling >> 4), v = std::max(1, sampling & 15);
      std::uint64_t mcus_across = (width + 8 * max_h - 1) / (8 * max_h);
      std::uint64_t mcus_down = (height + 8 * max_v - 1) / (8 * max_v);
      total += mcus_across * h * mcus_down * v * kBlockBytes;
    }
    return total;
  }
  return std::nullopt;
}

// The rows a TIFF is stored in, as (width, height) of one strip or tile, from
// its first directory; nullopt when it cannot be read (BigTIFF among them).
struct TiffPiece {
  std::uint64_t width = 0, height = 0;
  bool tiled = false;
};
std::optional<TiffPiece> TiffLayout(std::span<std::uint8_t const> content,
                                    FrameShape const& frame) {
  if (content.size() < 8) return std::nullopt;
  bool little = content[0] == 'I' && content[1] == 'I';
  bool big = content[0] == 'M' && content[1] == 'M';
  if (!little && !big) return std::nullopt;
  auto u16 = [&](std::size_t at) -> std::uint32_t {
    return little ? std::uint32_t{content[at]} | std::uint32_t{content[at + 1]} << 8
                  : Be16(&content[at]);
  };
  auto u32 = [&](std::size_t at) -> std::uint64_t {
    return little ? u16(at) | std::uint64_t{u16(at + 2)} << 16
                  : std::uint64_t{u16(at)} << 16 | u16(at + 2);
  };
  if (u16(2) != 42) return std::nullopt;
  std::uint64_t directory = u32(4);
  if (directory + 2 > content.size()) return std::nullopt;
  std::uint32_t entries = u16(directory);
  if (directory + 2 + std::uint64_t{entries} * 12 > content.size()) return std::nullopt;
  // Without the tag a strip is the whole image, as the format says.
  TiffPiece piece{frame.width, frame.height, false};
  std::uint64_t tile_width = 0, tile_height = 0;
  for (std::uint32_t i = 0; i < entries; ++i) {
    std::size_t entry = directory + 2 + i * 12;
    std::uint32_t tag = u16(entry), type = u16(entry + 2);
    std::uint64_t value = type == 3 ? u16(entry + 8) : u32(entry + 8);
    if (tag == 278) piece.height = std::min(value, frame.height);
    if (tag == 322) tile_width = value;
    if (tag == 323) tile_height = value;
  }
  if (tile_width && tile_height) {
    // libvips reads a whole row of tiles across the image.
    std::uint64_t across = (frame.width + tile_width - 1) / tile_width;
    piece = {across * tile_width, tile_height, true};
  }
  return piece;
}

}  // namespace

std::uint64_t DecoderHolding(std::string_view loader, std::span<std::uint8_t const> content,
                             FrameShape const& frame) {
  if (loader == kJpegLoader) return ProgressiveJpegCoefficients(content).value_or(frame.Bytes());
  if (loader == kPngLoader) {
    // The interlace method is the last byte of the header chunk, which
    // must come first.
    constexpr std::size_t kInterlaceByte = 8 + 8 + 12;
    if (content.size() <= kInterlaceByte) return frame.Bytes();
    return content[kInterlaceByte] == 0 ? 0 : frame.Bytes();
  }
  if (loader == kTiffLoader) {
    std::optional<TiffPiece> piece = TiffLayout(content, frame);
    if (!piece) return frame.Bytes();
    return piece->width * piece->height * frame.pixel_bytes;
  }
  return frame.Bytes();
}

}  // namespace platform::imaging

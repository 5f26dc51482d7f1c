// Pictures of a few kilobytes or megabytes that declare the largest frame a
// pick accepts, 16383 by 16383 pixels, and decode to gigabytes: made in
// milliseconds, for the tests that show nothing decodes them whole.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tavrone::testing {

inline constexpr std::uint32_t kSide = 16383;

inline void Put32(std::string& out, std::uint32_t value, bool big_endian) {
  for (int i = 0; i < 4; ++i) {
    int shift = big_endian ? 24 - 8 * i : 8 * i;
    out.push_back(static_cast<char>(value >> shift & 0xFF));
  }
}

// A zlib stream of `size` zero bytes, made without compressing them all: a
// megabyte of zeros after zeros always deflates to the same bytes, which are
// repeated.
inline std::string DeflatedZeros(std::uint64_t size) {
  constexpr std::size_t kPiece = 1 << 20;
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::vector<unsigned char> zeros(kPiece), out(kPiece);
  auto feed = [&](std::size_t length, int flush) {
    std::string produced;
    stream.next_in = zeros.data();
    stream.avail_in = static_cast<uInt>(length);
    do {
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      deflate(&stream, flush);
      produced.append(reinterpret_cast<char*>(out.data()), out.size() - stream.avail_out);
    } while (stream.avail_out == 0);
    return produced;
  };
  std::string result = "\x78\xDA" + feed(kPiece, Z_SYNC_FLUSH);
  std::string repeated = feed(kPiece, Z_SYNC_FLUSH);
  for (std::uint64_t piece = 1; piece < size / kPiece; ++piece) result += repeated;
  result += feed(size % kPiece, Z_FINISH);
  deflateEnd(&stream);
  // Adler-32 of zeros: the first sum stays 1, the second counts the bytes.
  Put32(result, static_cast<std::uint32_t>(size % 65521) << 16 | 1, true);
  return result;
}

inline std::string PngChunk(char const* type, std::string const& data) {
  std::string chunk;
  Put32(chunk, static_cast<std::uint32_t>(data.size()), true);
  std::string body = type + data;
  chunk += body;
  Put32(chunk,
        static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<Bytef const*>(body.data()), static_cast<uInt>(body.size()))),
        true);
  return chunk;
}

// Black, 16 bits a sample, red, green, blue and alpha: 2 GB decoded.
inline std::string PngBomb() {
  std::string header;
  Put32(header, kSide, true);
  Put32(header, kSide, true);
  header += std::string("\x10\x06\x00\x00\x00", 5);
  std::uint64_t raw = std::uint64_t{kSide} * (1 + std::uint64_t{kSide} * 8);
  return "\x89PNG\r\n\x1a\n" + PngChunk("IHDR", header) + PngChunk("IDAT", DeflatedZeros(raw)) +
         PngChunk("IEND", "");
}

}  // namespace tavrone::testing

// Pictures of a few kilobytes or megabytes that declare the largest frame a
// pick accepts, 16383 by 16383 pixels, made to cost a decoder gigabytes:
// each is picked in a process of its own and must come out scaled, or be
// refused with its size, within a bound on that process's peak memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/picture_bombs.h"
#include "tests/support/temporary_folder.h"

extern char** environ;

namespace tavrone::testing {
namespace {

// What one pick may add to the process, whatever the picture: the decode's
// own limit (64 MiB), libvips' rows in flight for the widest frame, the file,
// the result and the libraries themselves.
constexpr long kPeakKiB = 200 * 1024;

// The same frame as a TIFF of 16-row strips that all point at one
// compressed strip of zeros.
std::string TiffBomb() {
  constexpr std::uint32_t kRows = 16;
  std::uint32_t strips = (kSide + kRows - 1) / kRows;
  std::string strip = DeflatedZeros(std::uint64_t{kSide} * 8 * kRows);
  std::uint32_t at_strip = 8, at_samples = at_strip + static_cast<std::uint32_t>(strip.size());
  std::uint32_t at_offsets = at_samples + 8, at_counts = at_offsets + 4 * strips;
  std::uint32_t at_directory = at_counts + 4 * strips;
  std::string out = "II*";
  out.push_back('\0');
  Put32(out, at_directory, false);
  out += strip;
  for (int i = 0; i < 4; ++i) out += std::string("\x10\x00", 2);
  for (std::uint32_t i = 0; i < strips; ++i) Put32(out, at_strip, false);
  for (std::uint32_t i = 0; i < strips; ++i)
    Put32(out, static_cast<std::uint32_t>(strip.size()), false);
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
  } const entries[] = {{256, 4, 1, kSide}, {257, 4, 1, kSide}, {258, 3, 4, at_samples},
                       {259, 3, 1, 8},     {262, 3, 1, 2},     {273, 4, strips, at_offsets},
                       {277, 3, 1, 4},     {278, 4, 1, kRows}, {279, 4, strips, at_counts},
                       {284, 3, 1, 1},     {338, 3, 1, 2}};
  out.push_back(static_cast<char>(std::size(entries)));
  out.push_back('\0');
  for (Entry const& entry : entries) {
    out.push_back(static_cast<char>(entry.tag & 0xFF));
    out.push_back(static_cast<char>(entry.tag >> 8));
    out.push_back(static_cast<char>(entry.type));
    out.push_back('\0');
    Put32(out, entry.count, false);
    Put32(out, entry.value, false);
  }
  Put32(out, 0, false);
  return out;
}

// A progressive JPEG whose one scan gives every block's DC value (all
// grey): libjpeg keeps the coefficients of all three full-size components,
// 1.5 GB, before the first row.
std::string ProgressiveJpegBomb() {
  auto segment = [](unsigned char marker, std::string const& data) {
    std::string out = "\xFF";
    out.push_back(static_cast<char>(marker));
    out.push_back(static_cast<char>((data.size() + 2) >> 8));
    out.push_back(static_cast<char>((data.size() + 2) & 0xFF));
    return out + data;
  };
  std::string size = {static_cast<char>(kSide >> 8), static_cast<char>(kSide & 0xFF)};
  std::string out = "\xFF\xD8";
  out += segment(0xDB, std::string(1, '\0') + std::string(64, '\1'));
  out += segment(0xC2, std::string("\x08", 1) + size + size +
                           std::string("\x03\x01\x11\x00\x02\x11\x00\x03\x11\x00", 10));
  // One Huffman code, one bit long, for a difference of zero.
  out += segment(0xC4, std::string("\x00\x01", 2) + std::string(15, '\0') + std::string(1, '\0'));
  out += segment(0xDA, std::string("\x03\x01\x00\x02\x00\x03\x00\x00\x00\x00", 10));
  std::uint64_t blocks = std::uint64_t{(kSide + 7) / 8} * ((kSide + 7) / 8) * 3;
  out += std::string((blocks + 7) / 8, '\0');
  return out + "\xFF\xD9";
}

struct PickRun {
  std::string out;
  long peak_kib = 0;
};

// Picks the file in a process of its own and reports what it printed and
// its peak resident memory.
PickRun PickAlone(std::filesystem::path const& file, std::filesystem::path const& output) {
  std::string tool = PICK_TOOL_PATH, path = file.string();
  char* argv[] = {tool.data(), path.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  PickRun run;
  int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.out = ReadFile(output);
  run.peak_kib = usage.ru_maxrss;
  return run;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMeasuresMemory = false;  // the sanitizers' own memory swamps it
#else
constexpr bool kMeasuresMemory = true;
#endif

TEST(PictureBombs, EachIsScaledOrRefusedWithinTheBound) {
  struct Case {
    char const* name;
    std::string content;
    std::string outcome;  // what the pick printed
  } const cases[] = {
      // The record gives the picture's own size; its pixels are scaled.
      {"bomb.png", PngBomb(), "resolved 16383 16383 image/png\n"},
      // Named for another format; the content decides the decoder.
      {"tiff.png", TiffBomb(), "resolved 16383 16383 image/png\n"},
      {"progressive.jpg", ProgressiveJpegBomb(),
       "rejected The image is 16383 by 16383 pixels; its decoder would hold 1536 MiB of it at "
       "once, more than the "
       "64 MiB a picture may take.\n"},
  };
  TemporaryFolder folder;
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(folder.path() / c.name, c.content);
    PickRun run = PickAlone(folder.path() / c.name, folder.path() / "out");
    EXPECT_EQ(run.out, c.outcome);
    std::printf("%s: %zu bytes, peak %ld MiB\n", c.name, c.content.size(), run.peak_kib / 1024);
    if (kMeasuresMemory) {
      EXPECT_LT(run.peak_kib, kPeakKiB);
    }
  }
}

}  // namespace
}  // namespace tavrone::testing

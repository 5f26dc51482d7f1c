// EncodePickedImage over arbitrary file content and extensions: no crash, no
// leak, and every failure the platform error.
//
// Input layout: one byte giving the extension's length (0 to 7), that many
// bytes of extension, one byte choosing maxEdge, then the file's content.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <memory>
#include <string>

#include "modules/image_picker/encode_picked_image.h"
#include "platform/core/platform_error.h"
#include "platform/storage/storage_file.h"

namespace {

// Small limits keep each run fast; the defaults and the odd values are there
// so every branch of the size rule is reached.
constexpr double kMaxEdges[] = {0, 1, 0.5, 16, 64, -1, std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity()};

std::filesystem::path const& Folder() {
  static std::filesystem::path const folder = [] {
    auto path = std::filesystem::temp_directory_path() / ("tavrone-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (size < 2) return 0;
  std::size_t length = data[0] % 8;
  if (size < 2 + length) return 0;
  std::string extension(reinterpret_cast<char const*>(data + 1), length);
  for (char& c : extension) {
    if (c == '/' || c == '\0') c = '_';
  }
  double maxEdge = kMaxEdges[data[1 + length] % std::size(kMaxEdges)];
  std::uint8_t const* content = data + 2 + length;
  std::size_t content_size = size - 2 - length;

  std::filesystem::path path = Folder() / ("input" + extension);
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<char const*>(content), static_cast<std::streamsize>(content_size));
  }
  auto operation = tavrone::EncodePickedImage(platform::storage::StorageFile::FromNativePath(path.string()), maxEdge);
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  operation.Completed([done](auto const&, platform::AsyncStatus) { done->set_value(); });
  finished.wait();
  try {
    tavrone::JSValue record = operation.GetResults();
    if (!record.TryGetObject() || record.TryGetObject()->size() != 5) std::abort();
  } catch (platform::PlatformError const&) {
    // The one way a pick may fail.
  }
  std::filesystem::remove(path);
  return 0;
}

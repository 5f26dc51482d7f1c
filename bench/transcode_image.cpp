// transcode-image FILE [MAX_EDGE] [--write OUT]
//
// Does what a user's pick does once the file is chosen, as one process:
// EncodePickedImage on FILE with MAX_EDGE (default 0, the default limit),
// then prints the record's size fields, type and Base64 length. With
// --write, the bytes the Base64 stands for are written to OUT as well, to
// look at the result.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <string>

#include "modules/image_picker/encode_picked_image.h"
#include "platform/core/apartment.h"
#include "platform/core/platform_error.h"
#include "platform/core/process_environment.h"
#include "platform/storage/storage_file.h"

namespace {

std::string FromBase64(std::string const& text) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    char const* at = std::char_traits<char>::find(kAlphabet, 64, c);
    if (!at) break;
    value = (value << 6) | static_cast<unsigned>(at - kAlphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((value >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // As the application does, so the pick is the application's.
  platform::SettleProcessEnvironment();
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [MAX_EDGE] [--write OUT]\n", argv[0]);
    return 2;
  }
  std::string path = argv[1];
  double maxEdge = 0;
  std::string write;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--write" && i + 1 < argc) {
      write = argv[++i];
    } else {
      maxEdge = std::strtod(arg.c_str(), nullptr);
    }
  }
  if (path.empty() || path[0] != '/') {
    char* absolute = realpath(path.c_str(), nullptr);
    if (!absolute) {
      std::perror(path.c_str());
      return 1;
    }
    path = absolute;
    std::free(absolute);
  }

  platform::InitializeMultiThreaded();
  auto operation = tavrone::EncodePickedImage(platform::storage::StorageFile::FromNativePath(path), maxEdge);
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  operation.Completed([done](auto const&, platform::AsyncStatus) { done->set_value(); });
  finished.wait();
  try {
    tavrone::JSValue record = operation.GetResults();
    auto const& object = *record.TryGetObject();
    std::string const& base64 = *object.at("base64").TryGetString();
    std::printf("width %lld\nheight %lld\ntype %s\nbase64 %zu\n",
                static_cast<long long>(*object.at("width").TryGetInt64()),
                static_cast<long long>(*object.at("height").TryGetInt64()),
                object.at("type").TryGetString()->c_str(), base64.size());
    if (!write.empty()) {
      std::ofstream(write, std::ios::binary) << FromBase64(base64);
    }
  } catch (platform::PlatformError const& error) {
    std::fprintf(stderr, "error 0x%08X: %s\n", static_cast<unsigned>(error.code()), error.message().c_str());
    return 1;
  }
  return 0;
}

// pick_tool FILE: what a pick does once the file is chosen, alone in a
// process, so a test can tell how much memory one pick takes. Prints
// "resolved WIDTH HEIGHT TYPE" or "rejected MESSAGE".
#include <cstdio>
#include <future>
#include <memory>

#include "modules/image_picker/encode_picked_image.h"
#include "platform/core/apartment.h"
#include "platform/core/platform_error.h"
#include "platform/core/process_environment.h"
#include "platform/storage/storage_file.h"

int main(int argc, char** argv) {
  platform::SettleProcessEnvironment();
  if (argc != 2 || argv[1][0] != '/') {
    std::fprintf(stderr, "usage: %s ABSOLUTE-PATH\n", argv[0]);
    return 2;
  }
  platform::InitializeMultiThreaded();
  auto operation =
      tavrone::EncodePickedImage(platform::storage::StorageFile::FromNativePath(argv[1]), 0);
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  operation.Completed([done](auto const&, platform::AsyncStatus) { done->set_value(); });
  finished.wait();
  try {
    tavrone::JSValue record = operation.GetResults();
    auto const& object = *record.TryGetObject();
    std::printf("resolved %lld %lld %s\n",
                static_cast<long long>(*object.at("width").TryGetInt64()),
                static_cast<long long>(*object.at("height").TryGetInt64()),
                object.at("type").TryGetString()->c_str());
  } catch (platform::PlatformError const& error) {
    std::printf("rejected %s\n", error.message().c_str());
  }
  return 0;
}

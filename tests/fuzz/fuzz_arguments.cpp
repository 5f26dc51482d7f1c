// Argument reading over arbitrary JSON argument trees, for every declared
// argument list the modules use: no crash, no leak, no undefined behaviour.
#include <cstddef>
#include <cstdint>

#include "modules/registry/argument_reader.h"
#include "platform/react/json_value.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  nlohmann::json args = nlohmann::json::parse(data, data + size, nullptr, false);
  if (args.is_discarded()) return 0;
  for (int declared = 0; declared < 3; ++declared) {
    auto reader = platform::make<platform::react::JsonValueReader>(args);
    switch (declared) {
      case 0: tavrone::ReadArguments<>(*reader); break;
      case 1: tavrone::ReadArguments<double>(*reader); break;
      default: tavrone::ReadArguments<std::string, std::string>(*reader); break;
    }
  }
  return 0;
}

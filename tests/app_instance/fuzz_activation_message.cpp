// libFuzzer target for the request parser of the activation socket: whatever
// a peer sends, parsing ends without a crash, and what parses encodes back to
// a request that parses to the same activation and launch token.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/app_instance/activation_message.h"

using namespace platform::app_lifecycle;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<char const*>(data), size);
  AppActivationArguments parsed = wire::ParseRequest(bytes);
  if (!parsed) return 0;
  std::string again = wire::EncodeRequest(parsed);
  AppActivationArguments reparsed = wire::ParseRequest(again);
  if (!reparsed || reparsed.Kind() != parsed.Kind() || reparsed.LaunchToken() != parsed.LaunchToken() ||
      wire::EncodeRequest(reparsed) != again) {
    std::abort();
  }
  return 0;
}

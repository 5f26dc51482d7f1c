// PathNames over arbitrary URIs: a URI is refused, or its names are plain
// names (none empty, ".", ".." or holding "/" or NUL) that UriOf writes back
// as a URI naming the same path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/storage/app_files.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  using namespace platform::storage;
  std::string_view uri(reinterpret_cast<char const*>(data), size);
  std::vector<std::string> names;
  try {
    names = PathNames(uri);
  } catch (FileError const& error) {
    if (error.code() != "ERR_MISSING_PERMISSION") std::abort();
    return 0;
  }
  for (std::string const& name : names) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
      std::abort();
    }
  }
  std::vector<std::string> back = PathNames(UriOf("/root", names, false));
  if (back.empty() || back.front() != "root") std::abort();
  back.erase(back.begin());
  if (back != names) std::abort();
  return 0;
}

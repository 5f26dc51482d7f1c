// ItemFileName over arbitrary keys: the name is always the kept bytes in
// order plus ".dat", and never leaves the folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "modules/store/item_file_name.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  std::string_view key(reinterpret_cast<char const*>(data), size);
  std::u16string name = tavrone::ItemFileName(key);
  if (name.size() < 4 || name.substr(name.size() - 4) != u".dat") std::abort();
  std::size_t at = 0;
  for (unsigned char byte : key) {
    bool kept = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_';
    if (kept && name[at++] != byte) std::abort();
  }
  if (at + 4 != name.size()) std::abort();
  if (name.find(u'/') != std::u16string::npos || name == u"." || name == u"..") std::abort();
  return 0;
}

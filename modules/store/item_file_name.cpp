#include "modules/store/item_file_name.h"

namespace tavrone {
namespace {

constexpr char16_t kItemExtension[] = u".dat";

constexpr bool IsKept(unsigned char byte) noexcept {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_';
}

}  // namespace

std::u16string ItemFileName(std::string_view key) {
  std::u16string name;
  name.reserve(key.size() + std::char_traits<char16_t>::length(kItemExtension));
  for (char byte : key) {
    if (IsKept(static_cast<unsigned char>(byte))) name.push_back(static_cast<char16_t>(byte));
  }
  name += kItemExtension;
  return name;
}

}  // namespace tavrone

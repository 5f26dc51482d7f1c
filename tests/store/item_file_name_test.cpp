#include "modules/store/item_file_name.h"

#include <gtest/gtest.h>

#include "platform/core/text.h"

namespace tavrone {
namespace {

TEST(ItemFileName, KeepsOnlyTheKeptSetAndAddsTheExtension) {
  struct Case {
    std::string key;
    char const* name;
  } const cases[] = {
      {"theme", "theme.dat"},
      {"settings/theme name", "settingsthemename.dat"},
      {"a.b-c_d", "a.b-c_d.dat"},
      {"Grüße", "Gre.dat"},
      {"C:\\dir\\x", "Cdirx.dat"},
      {"x.dat", "x.dat.dat"},
      {"..", "...dat"},
      {"", ".dat"},
      {"%+", ".dat"},
      // Beyond the worked mappings: case kept, zero bytes and control bytes
      // dropped, every non-ASCII byte dropped, numbers and booleans as text.
      {"Theme", "Theme.dat"},
      {std::string("a\0b\x01\x7f", 5), "ab.dat"},
      {" \t!\"#$%&'()*+,/:;<=>?@[\\]^`{|}~", ".dat"},
      {"\xF0\x9F\x98\x80\xE4\xB8\xAD\xFF", ".dat"},
      {"42", "42.dat"},
      {"true", "true.dat"},
      {"../../etc/passwd", "....etcpasswd.dat"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.key));
    EXPECT_EQ(platform::Utf16ToUtf8(ItemFileName(c.key)), c.name);
  }
}

TEST(ItemFileName, KeepsExactlySixtyFiveByteValues) {
  std::string kept;
  for (int byte = 0; byte < 256; ++byte) {
    std::u16string name = ItemFileName(std::string(1, static_cast<char>(byte)));
    if (name.size() == 5) kept.push_back(static_cast<char>(name[0]));
  }
  EXPECT_EQ(kept, "-.0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(kept.size(), 65u);
}

TEST(ItemFileName, AVeryLongKeyGivesAsLongAName) {
  std::string key(100000, 'k');
  EXPECT_EQ(ItemFileName(key).size(), key.size() + 4);
}

}  // namespace
}  // namespace tavrone

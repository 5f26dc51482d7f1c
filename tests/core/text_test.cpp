#include <gtest/gtest.h>

#include "platform/core/text.h"

namespace {

TEST(Text, Utf8ToUtf16) {
  struct Row {
    std::string utf8;
    std::u16string utf16;
  } const rows[] = {
      {"", u""},
      {"tavrone://x", u"tavrone://x"},
      {"Gr\xC3\xBC\xC3\x9F" "e", u"Grüße"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      // Ill-formed input: each maximal ill-formed part becomes U+FFFD.
      {"\xFF", u"\uFFFD"},
      {"\xC3", u"\uFFFD"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xE2\x82" "A", u"\uFFFDA"},             // truncated, then ASCII
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  for (Row const& row : rows) {
    EXPECT_EQ(platform::Utf8ToUtf16(row.utf8), row.utf16) << row.utf8;
  }
}

TEST(Text, Utf16ToUtf8) {
  EXPECT_EQ(platform::Utf16ToUtf8(u"Grüße \U0001F600"), "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80");
  EXPECT_EQ(platform::Utf16ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
  EXPECT_EQ(platform::Utf16ToUtf8(std::u16string{u'\xDC00', u'a'}), "\xEF\xBF\xBD" "a");
}

// Long runs of ASCII between other characters take the quick path both
// ways and come back the same.
TEST(Text, AsciiRunsRoundTrip) {
  std::string run(5000, 'x');
  std::string utf8 = run + "\xC3\xBC" + run + "\xF0\x9F\x98\x80" + run + "a";
  std::u16string utf16 = platform::Utf8ToUtf16(utf8);
  EXPECT_EQ(utf16.size(), 3 * run.size() + 1 + 2 + 1);
  EXPECT_EQ(utf16[run.size()], u'\u00FC');
  EXPECT_EQ(platform::Utf16ToUtf8(utf16), utf8);
}

}  // namespace

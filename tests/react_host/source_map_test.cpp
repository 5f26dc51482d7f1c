// Bundle positions mapped back to the app's sources: the lookup, whole
// stacks as JavaScriptCore prints them, and maps that are not maps.
#include "platform/react/source_map.h"

#include <gtest/gtest.h>

namespace {

using platform::react::SourceMap;

// Line 1: column 0 → App.js 1:1, column 4 → App.js 1:5.
// Line 2: column 0 → App.js 2:5 (each field is relative to the one before).
constexpr char kMap[] = R"({"version":3,"sources":["../app/App.js"],"names":[],"mappings":"AAAA,IAAI;AACA"})";

TEST(SourceMap, FindsTheSegmentAtOrBeforeAColumn) {
  std::optional<SourceMap> map = SourceMap::Parse(kMap);
  ASSERT_TRUE(map);
  struct Case {
    std::uint32_t line, column;
    char const* expected;  // "line:column", or nullptr for none
  } const cases[] = {
      {1, 1, "1:1"}, {1, 3, "1:1"}, {1, 5, "1:5"}, {1, 90, "1:5"}, {2, 1, "2:5"},
      {3, 1, nullptr}, {0, 1, nullptr}, {1, 0, nullptr},
  };
  for (Case const& c : cases) {
    std::optional<SourceMap::Position> found = map->Find(c.line, c.column);
    SCOPED_TRACE(std::to_string(c.line) + ":" + std::to_string(c.column));
    if (c.expected == nullptr) {
      EXPECT_FALSE(found);
      continue;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(found->source, "app/App.js");
    EXPECT_EQ(std::to_string(found->line) + ":" + std::to_string(found->column), c.expected);
  }
}

TEST(SourceMap, MapsTheFramesOfAStackAndLeavesTheRest) {
  std::optional<SourceMap> map = SourceMap::Parse(kMap);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->MapStack("TypeError: boom\n"
                          "render@tavrone-app://app/index.windows.bundle:1:5\n"
                          "@tavrone-app://app/index.windows.bundle:2:1\n"
                          "unknown@tavrone-app://app/index.windows.bundle:7:7\n"
                          "(tavrone-app://app/index.windows.bundle:1:1)\n"
                          "native code index.windows.bundle:x:1"),
            "TypeError: boom\n"
            "render@app/App.js:1:5\n"
            "@app/App.js:2:5\n"
            "unknown@tavrone-app://app/index.windows.bundle:7:7\n"
            "(app/App.js:1:1)\n"
            "native code index.windows.bundle:x:1");
}

TEST(SourceMap, RefusesWhatIsNotAMap) {
  for (char const* text : {"", "not json", R"({"sources":[]})", R"({"mappings":"AAAA","sources":"x"})",
                           R"({"mappings":"!!!!","sources":["a.js"]})", R"({"mappings":"gggggggggggggggggggg","sources":["a.js"]})"}) {
    EXPECT_FALSE(SourceMap::Parse(text)) << text;
  }
}

}  // namespace

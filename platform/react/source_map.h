// Positions in the bundle mapped back to the app's sources, through the
// source map a release build writes beside its bundle
// (Bundle/index.windows.bundle.map). The page is never served that file; the
// host reads it to print a failing app's stack in terms its developer wrote.
// Implemented in source_map.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::react {

class SourceMap {
 public:
  struct Position {
    std::string source;
    std::uint32_t line = 0;    // 1-based
    std::uint32_t column = 0;  // 1-based
  };

  // Parses a map (version 3 JSON); nothing when the text is not one.
  static std::optional<SourceMap> Parse(std::string_view json);

  // The source position of a 1-based line and column of the bundle, or
  // nothing where the map says nothing.
  std::optional<Position> Find(std::uint32_t line, std::uint32_t column) const;

  // `text` with every "<…>index.windows.bundle:LINE:COLUMN" that the map
  // knows replaced by "source:line:column".
  std::string MapStack(std::string_view text) const;

 private:
  struct Segment {
    std::uint32_t column;  // 0-based, in the bundle
    std::uint32_t source;
    std::uint32_t line;    // 0-based, in the source
    std::uint32_t source_column;
  };
  std::vector<std::string> sources_;
  std::vector<std::vector<Segment>> lines_;
};

}  // namespace platform::react

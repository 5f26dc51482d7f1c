#include "platform/react/source_map.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

namespace platform::react {
namespace {

constexpr std::string_view kBundleName = "index.windows.bundle:";

int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The variable-length numbers of one segment; false on a malformed one.
bool DecodeSegment(std::string_view text, std::vector<std::int64_t>& values) {
  values.clear();
  std::int64_t value = 0;
  int shift = 0;
  for (char c : text) {
    int digit = Base64Digit(c);
    if (digit < 0 || shift > 60) return false;
    value += static_cast<std::int64_t>(digit & 31) << shift;
    if (digit & 32) {
      shift += 5;
      continue;
    }
    values.push_back(value & 1 ? -(value >> 1) : value >> 1);
    value = 0;
    shift = 0;
  }
  return shift == 0;
}

std::uint32_t Counter(std::int64_t value) {
  return value < 0 ? 0 : static_cast<std::uint32_t>(std::min<std::int64_t>(value, UINT32_MAX));
}

std::string_view TrimParents(std::string_view source) {
  while (source.starts_with("../")) source.remove_prefix(3);
  return source;
}

}  // namespace

std::optional<SourceMap> SourceMap::Parse(std::string_view json) {
  nlohmann::json parsed = nlohmann::json::parse(json, nullptr, false);
  if (!parsed.is_object() || !parsed["mappings"].is_string() || !parsed["sources"].is_array()) return std::nullopt;
  SourceMap map;
  for (auto const& source : parsed["sources"]) map.sources_.push_back(source.is_string() ? source.get<std::string>() : "");
  std::string const& mappings = parsed["mappings"].get_ref<std::string const&>();
  std::int64_t source = 0, line = 0, column = 0;
  std::vector<std::int64_t> values;
  map.lines_.emplace_back();
  std::int64_t generated = 0;
  std::size_t start = 0;
  for (std::size_t at = 0; at <= mappings.size(); ++at) {
    char c = at < mappings.size() ? mappings[at] : ';';
    if (c != ',' && c != ';') continue;
    std::string_view segment(mappings.data() + start, at - start);
    start = at + 1;
    if (!segment.empty()) {
      if (!DecodeSegment(segment, values) || values.empty()) return std::nullopt;
      generated += values[0];
      if (values.size() >= 4) {
        source += values[1];
        line += values[2];
        column += values[3];
        if (source >= 0 && static_cast<std::size_t>(source) < map.sources_.size()) {
          map.lines_.back().push_back({Counter(generated), Counter(source), Counter(line), Counter(column)});
        }
      }
    }
    if (c == ';') {
      map.lines_.emplace_back();
      generated = 0;
    }
  }
  for (auto& segments : map.lines_) {
    std::stable_sort(segments.begin(), segments.end(),
                     [](Segment const& a, Segment const& b) { return a.column < b.column; });
  }
  return map;
}

std::optional<SourceMap::Position> SourceMap::Find(std::uint32_t line, std::uint32_t column) const {
  if (line == 0 || line > lines_.size() || column == 0) return std::nullopt;
  auto const& segments = lines_[line - 1];
  auto after = std::upper_bound(segments.begin(), segments.end(), column - 1,
                                [](std::uint32_t wanted, Segment const& s) { return wanted < s.column; });
  if (after == segments.begin()) return std::nullopt;
  Segment const& found = *(after - 1);
  return Position{std::string(TrimParents(sources_[found.source])), found.line + 1, found.source_column + 1};
}

std::string SourceMap::MapStack(std::string_view text) const {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = text.find(kBundleName); at != std::string_view::npos; at = text.find(kBundleName, from)) {
    // The location's start: back to the white space, "@" or "(" before it.
    std::size_t begin = at;
    while (begin > from && text[begin - 1] != ' ' && text[begin - 1] != '@' && text[begin - 1] != '(' &&
           text[begin - 1] != '\n') {
      --begin;
    }
    std::size_t cursor = at + kBundleName.size();
    std::uint32_t line = 0, column = 0;
    auto parsed_line = std::from_chars(text.data() + cursor, text.data() + text.size(), line);
    std::optional<Position> position;
    if (parsed_line.ec == std::errc() && parsed_line.ptr < text.data() + text.size() && *parsed_line.ptr == ':') {
      auto parsed_column = std::from_chars(parsed_line.ptr + 1, text.data() + text.size(), column);
      if (parsed_column.ec == std::errc()) {
        position = Find(line, column);
        cursor = static_cast<std::size_t>(parsed_column.ptr - text.data());
      }
    }
    if (!position) {
      out.append(text.substr(from, cursor - from));
      from = cursor;
      continue;
    }
    out.append(text.substr(from, begin - from));
    out += position->source + ':' + std::to_string(position->line) + ':' + std::to_string(position->column);
    from = cursor;
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace platform::react

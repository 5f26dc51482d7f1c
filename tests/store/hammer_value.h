// The values the crash test writes: each names its round and index, and
// their lengths vary up to 64 KiB so that writes take a while and a kill
// lands at many different steps.
#pragma once

#include <string>

namespace tavrone::testing {

inline std::string HammerValue(int round, int index) {
  std::string value = "round " + std::to_string(round) + " value " + std::to_string(index) + " ";
  value.append(static_cast<std::size_t>((index * 7919) % 65536), static_cast<char>('a' + index % 26));
  return value;
}

}  // namespace tavrone::testing

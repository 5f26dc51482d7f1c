// A running program's process tree as /proc shows it, for tests that look at
// the processes an application started (WebKit's, and bubblewrap's between).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace tavrone::testing {

// Every process below `pid`, children before their own children; empty once
// it has gone.
inline std::vector<pid_t> DescendantsOf(pid_t pid) {
  std::vector<pid_t> found;
  std::error_code error;
  for (auto const& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::stringstream children(ReadFile(task.path() / "children"));
    for (pid_t child; children >> child;) {
      found.push_back(child);
      for (pid_t below : DescendantsOf(child)) found.push_back(below);
    }
  }
  return found;
}

// The process's name as the kernel keeps it: at most 15 bytes
// ("WebKitWebProces").
inline std::string CommandName(pid_t pid) {
  std::string name = ReadFile("/proc/" + std::to_string(pid) + "/comm");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

}  // namespace tavrone::testing

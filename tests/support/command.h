// Shell commands for tests that drive or inspect a display (xdotool, import).
#pragma once

#include <stdio.h>

#include <string>

namespace tavrone::testing {

// The command's standard output without its trailing line ends; "" when it
// failed.
inline std::string CommandOutput(std::string const& command) {
  std::string text;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t got;
    while ((got = ::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
    if (::pclose(pipe) != 0) text.clear();
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The text as one word for the shell, whatever it holds.
inline std::string Quoted(std::string const& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace tavrone::testing

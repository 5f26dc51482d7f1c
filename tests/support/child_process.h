// A child process for the tests: its standard input and output are pipes, so
// the test can read its lines and end it by closing its input.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tavrone::testing {

class ChildProcess {
 public:
  // Starts argv[0] with the given arguments; extra_env entries ("NAME=value")
  // are added to this process's environment, replacing those of that name.
  ChildProcess(std::vector<std::string> argv, std::vector<std::string> extra_env = {});
  ~ChildProcess();
  ChildProcess(ChildProcess const&) = delete;
  ChildProcess& operator=(ChildProcess const&) = delete;

  int pid() const { return pid_; }

  // The next line of output without its newline; empty when none came in
  // time or the output ended.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);

  // Everything printed from now until the output ends or the time is up.
  std::vector<std::string> ReadLinesFor(std::chrono::milliseconds duration);

  // Writes the text to the process's standard input.
  void Write(std::string const& text);
  void CloseInput();
  void Kill(int signal);

  // The raw wait status, or empty when the process is still running after
  // the timeout. Once known, it is given again at once.
  std::optional<int> Wait(std::chrono::milliseconds timeout);

 private:
  int pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  std::string buffered_;
};

// True when the wait status is a normal exit with status 0.
bool ExitedCleanly(int wait_status);

}  // namespace tavrone::testing

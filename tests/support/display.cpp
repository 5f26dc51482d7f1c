#include "tests/support/display.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace tavrone::testing {

void XvfbDisplay::SetUp() {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  server_ = ::fork();
  ASSERT_GE(server_, 0);
  if (server_ == 0) {
    ::close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    // -noreset: by default Xvfb resets itself whenever its last client
    // leaves, and a client that connects meanwhile (the next program a test
    // starts) cannot open the display.
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten",
             "tcp", "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string number;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  ::close(fds[0]);
  ASSERT_FALSE(number.empty()) << "Xvfb did not start";
  ::setenv("DISPLAY", (":" + number).c_str(), 1);
}

void XvfbDisplay::TearDown() {
  if (server_ > 0) {
    ::kill(server_, SIGTERM);
    ::waitpid(server_, nullptr, 0);
  }
}

}  // namespace tavrone::testing

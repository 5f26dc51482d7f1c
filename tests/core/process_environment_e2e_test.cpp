// The real executable under a display, with a library preloaded that notes
// each change the process makes to its environment: what the process sets
// for itself is set while it still has one thread, no other thread changes
// the environment, and the desktop's handler for a mail address, started
// from the page, gets the user's environment rather than the process's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/process_environment.h"
#include "tests/support/application_layout.h"
#include "tests/support/default_handler_recorder.h"
#include "tests/support/display.h"
#include "tests/support/files.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wait.h"

namespace tavrone::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

::testing::Environment* const g_display = ::testing::AddGlobalTestEnvironment(new XvfbDisplay);

// Asks the desktop to open a mail address, as a mailto link the user
// follows does; the window stays until the test ends the process.
constexpr char kBundle[] = R"js(
console.log('running');
const link = document.createElement('a');
link.href = 'mailto:someone@example.org';
link.target = '_top';
document.body.appendChild(link);
link.click();
)js";

struct Change {
  std::string call, name;
  bool main_thread = false;
  int threads = 0;
};

// The changes the process of that id made, in order.
std::vector<Change> ChangesBy(pid_t pid, std::string const& log) {
  std::vector<Change> changes;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    pid_t by = 0;
    Change change;
    std::string thread;
    if (!(fields >> by >> change.call >> change.name >> thread >> change.threads) || by != pid) continue;
    change.main_thread = thread == "main";
    changes.push_back(change);
  }
  return changes;
}

std::optional<std::string> ValueIn(std::string const& environment, std::string const& name) {
  std::istringstream lines(environment);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(name + "=")) return line.substr(name.size() + 1);
  }
  return std::nullopt;
}

struct Case {
  char const* name;
  char const* users_vips_home;  // nullptr: the user has not set it
};

void PrintTo(Case const& c, std::ostream* out) { *out << c.name; }

class ProcessEnvironmentEndToEnd : public ::testing::TestWithParam<Case> {};

TEST_P(ProcessEnvironmentEndToEnd, SettledBeforeTheFirstThreadAndKeptFromProgramsItStarts) {
  Case const& c = GetParam();
  TemporaryFolder root;
  fs::path app = root.path() / "app";
  CopyApplication(TAVRONE_EXECUTABLE, app);
  WriteFile(app / "Bundle" / "index.windows.bundle", kBundle);
  tavrone::test::DefaultHandlerRecorder desktop(root.path() / "desktop");
  fs::path log = root.path() / "environment.log";
  fs::path output = root.path() / "output";

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("XDG_DATA_HOME", (root.path() / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root.path() / "cache").c_str(), 1);
    for (auto const& [name, value] : desktop.Environment()) ::setenv(name.c_str(), value.c_str(), 1);
    if (c.users_vips_home) {
      ::setenv(platform::kVipsHomeVariable, c.users_vips_home, 1);
    } else {
      ::unsetenv(platform::kVipsHomeVariable);
    }
    ::setenv("TAVRONE_TEST_ENVIRONMENT_LOG", log.c_str(), 1);
    ::setenv("LD_PRELOAD", ENVIRONMENT_CHANGE_LOG, 1);
    std::string program = (app / "tavrone").string();
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  bool opened = WaitUntil([&] { return desktop.Opened().find("mailto:") != std::string::npos; }, 60s, 50ms);
  ::kill(child, SIGTERM);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(opened) << "the handler was never started:\n" << ReadFile(output);

  std::vector<Change> changes = ChangesBy(child, ReadFile(log));
  bool settled = false;
  std::set<std::string> present_before_threads;
  for (Change const& change : changes) {
    EXPECT_TRUE(change.main_thread) << change.call << " " << change.name << " on another thread";
    if (change.threads == 1) present_before_threads.insert(change.name);
    // Once other threads run, a switch only replaces the value of a slot
    // made before them. The EGL vendor list is the one exception: it must be
    // gone again for the web process, so it is added and removed.
    if (change.threads > 1 && change.call == "setenv" && change.name != "__EGL_VENDOR_LIBRARY_FILENAMES") {
      EXPECT_TRUE(present_before_threads.contains(change.name))
          << change.name << " added while " << change.threads << " threads ran";
    }
    if (change.name == platform::kVipsHomeVariable) {
      EXPECT_EQ(change.threads, 1) << change.call << " " << change.name << " with other threads running";
      settled = true;
    }
  }
  EXPECT_TRUE(settled) << "VIPSHOME was never settled:\n" << ReadFile(log);

  std::optional<std::string> handed_on = ValueIn(desktop.HandlerEnvironment(), platform::kVipsHomeVariable);
  if (c.users_vips_home) {
    EXPECT_EQ(handed_on, std::optional<std::string>(c.users_vips_home));
  } else {
    EXPECT_EQ(handed_on, std::nullopt);
  }
}

INSTANTIATE_TEST_SUITE_P(Launches, ProcessEnvironmentEndToEnd,
                         ::testing::Values(Case{"UserHasNotSetIt", nullptr},
                                           // The user's own setting is theirs to pass on.
                                           Case{"UsersOwnSetting", "/opt/vips"}),
                         [](auto const& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrone::testing

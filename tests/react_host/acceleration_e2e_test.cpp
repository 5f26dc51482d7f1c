// The real executable under Xvfb (a software renderer, no direct rendering):
// which acceleration policy it chooses, that the user's override wins, and
// that the switches it sets for the toolkit's own start do not reach the
// processes it starts (the web process here, a desktop handler elsewhere),
// nor does the GL driver the UI process then has no use for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/application_layout.h"
#include "tests/support/display.h"
#include "tests/support/files.h"
#include "tests/support/processes.h"
#include "tests/support/temporary_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using tavrone::testing::CommandName;
using tavrone::testing::DescendantsOf;
using tavrone::testing::ReadFile;

::testing::Environment* const g_display = ::testing::AddGlobalTestEnvironment(new tavrone::testing::XvfbDisplay);

// NAME=VALUE entries of a process's environment.
std::map<std::string, std::string> EnvironmentOf(pid_t pid) {
  std::map<std::string, std::string> entries;
  std::string text = ReadFile("/proc/" + std::to_string(pid) + "/environ");
  std::stringstream stream(text);
  for (std::string entry; std::getline(stream, entry, '\0');) {
    if (size_t at = entry.find('='); at != std::string::npos) entries[entry.substr(0, at)] = entry.substr(at + 1);
  }
  return entries;
}

bool HasRenderNode() {
  std::error_code error;
  for (auto const& entry : fs::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

struct Case {
  char const* name;
  std::vector<std::pair<char const*, char const*>> environment;
  char const* logged;
  // The choice is known before the display opens whatever the machine has;
  // else only where there is no GPU render node.
  bool known_before_display;
  // What the web process may see of the two toolkit switches.
  char const* gdk_gl;
  char const* webkit_no_compositing;
};

class Acceleration : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tavrone acceleration " + std::to_string(getpid()));
    tavrone::testing::CopyApplication(TAVRONE_EXECUTABLE, root_ / "app", [](fs::path const& file) {
      return file.extension() == ".so" || file.filename() == "tavrone.png";
    });
    fs::create_directories(root_ / "app" / "Bundle");
    // Stays open until the test has looked at the processes.
    std::ofstream(root_ / "app" / "Bundle" / "index.windows.bundle")
        << "console.log('running'); setTimeout(() => window.close(), 20000);";
  }
  void TearDown() override {
    if (!root_.empty()) {
      EXPECT_TRUE(tavrone::testing::RemoveApplicationFolder(root_)) << root_;
    }
  }

  fs::path root_;
};

TEST_P(Acceleration, ChoosesFromTheDisplayAndKeepsItsSwitchesToItself) {
  Case const& c = GetParam();
  fs::path out = root_ / "stdout";
  pid_t app = fork();
  ASSERT_GE(app, 0);
  if (app == 0) {
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    setenv("G_MESSAGES_DEBUG", "tavrone", 1);
    unsetenv("TAVRONE_HARDWARE_ACCELERATION");
    unsetenv("GDK_GL");
    unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
    unsetenv("LIBGL_ALWAYS_SOFTWARE");
    for (auto const& [name, value] : c.environment) setenv(name, value, 1);
    std::string program = (root_ / "app" / "tavrone").string();
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }

  pid_t web_process = -1;
  for (int i = 0; i < 1200 && web_process < 0; ++i) {
    if (ReadFile(out).find("running") != std::string::npos) {
      // The web process is a child of bubblewrap's, which the application
      // started.
      for (pid_t child : DescendantsOf(app)) {
        if (CommandName(child).starts_with("WebKitWebProces")) web_process = child;
      }
    }
    if (web_process < 0) std::this_thread::sleep_for(50ms);
  }
  std::map<std::string, std::string> seen;
  if (web_process > 0) seen = EnvironmentOf(web_process);
  std::string ui_maps = ReadFile("/proc/" + std::to_string(app) + "/maps");
  kill(app, SIGTERM);
  waitpid(app, nullptr, 0);

  std::string log = ReadFile(out);
  ASSERT_GT(web_process, 0) << "the page never ran:\n" << log;
  EXPECT_NE(log.find(std::string("hardware acceleration: ") + c.logged), std::string::npos) << log;
  // WebKit's complaint when it tries GL through a GDK told not to use it.
  EXPECT_EQ(log.find("Disabled hardware acceleration"), std::string::npos) << log;
  auto value = [&](char const* name) { return seen.contains(name) ? seen[name] : std::string("(unset)"); };
  bool set = c.known_before_display || !HasRenderNode();
  EXPECT_EQ(value("GDK_GL"), c.gdk_gl);
  EXPECT_EQ(value("WEBKIT_DISABLE_COMPOSITING_MODE"), c.webkit_no_compositing);
  // Drawing without GL from the start, the UI process loads no GL driver;
  // the web process still finds one (it ran).
  bool without_gl = set && std::string(c.logged) == "never";
  EXPECT_EQ(ui_maps.find("_dri.so") == std::string::npos, without_gl);
  EXPECT_FALSE(seen.contains("__EGL_VENDOR_LIBRARY_FILENAMES"));
}

INSTANTIATE_TEST_SUITE_P(
    Xvfb, Acceleration,
    ::testing::Values(
        // Set for the toolkit's start, then neutral for everything started later.
        Case{"SoftwareRenderer", {}, "never", false, "", "0"},
        // Never switched, the slots made before the first thread keep values
        // that mean what no value means.
        Case{"UserSaysAlways", {{"TAVRONE_HARDWARE_ACCELERATION", "always"}}, "default", true, "", "0"},
        Case{"UserSaysNever", {{"TAVRONE_HARDWARE_ACCELERATION", "never"}}, "never", true, "", "0"},
        // The user's own values are theirs to pass on.
        Case{"UsersOwnSwitchesStand",
             {{"GDK_GL", "disable"}, {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}},
             "never",
             true,
             "disable",
             "1"}),
    [](auto const& info) { return std::string(info.param.name); });

}  // namespace

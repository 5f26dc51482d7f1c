// The pick flow end to end: the real executable in a copy of the build
// layout, a plain-script bundle that calls pick(800), and GTK's own file
// chooser over the application's window, driven with xdotool as a user
// would drive it, on an Xvfb of the test's own.
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/application_layout.h"
#include "tests/support/command.h"
#include "tests/support/display.h"
#include "tests/support/files.h"
#include "tests/support/temporary_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using tavrone::testing::CommandOutput;
using tavrone::testing::Quoted;
using tavrone::testing::ReadFile;
using tavrone::testing::WriteFile;

::testing::Environment* const g_display = ::testing::AddGlobalTestEnvironment(new tavrone::testing::XvfbDisplay);

// Calls pick(800), prints the outcome as one line of JSON and closes the
// window.
constexpr char kPickBundle[] = R"js(
(async () => {
  const picker = __turboModuleProxy('TavImagePicker');
  let outcome;
  try {
    outcome = { resolved: await picker.pick(800) };
  } catch (e) {
    outcome = { rejected: { code: e.code, message: e.message } };
  }
  console.log('outcome ' + JSON.stringify(outcome));
  window.close();
})();
)js";

// A 4000 by 3000 photo-sized JPEG with a gradient, so it is not trivially
// small.
void WriteLargeJpeg(fs::path const& path) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4000, 3000);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < 3000; ++y) {
    guchar* row = pixels + static_cast<size_t>(y) * stride;
    for (int x = 0; x < 4000; ++x) {
      row[3 * x] = static_cast<guchar>(x * 255 / 4000);
      row[3 * x + 1] = static_cast<guchar>(y * 255 / 3000);
      row[3 * x + 2] = static_cast<guchar>((x ^ y) & 0xff);
    }
  }
  ASSERT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), "jpeg", nullptr, "quality", "90", nullptr));
  g_object_unref(pixbuf);
}

std::pair<int, int> JpegSize(std::string const& base64, std::string* format) {
  gsize length = 0;
  guchar* bytes = g_base64_decode(base64.c_str(), &length);
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(loader, bytes, length, nullptr);
  gdk_pixbuf_loader_close(loader, nullptr);
  std::pair<int, int> size{-1, -1};
  if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
    size = {gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)};
  }
  if (GdkPixbufFormat* found = gdk_pixbuf_loader_get_format(loader)) *format = gdk_pixbuf_format_get_name(found);
  g_object_unref(loader);
  g_free(bytes);
  return size;
}

class PickEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tavrone pick e2e " + std::to_string(getpid()));
    layout_ = root_ / "app";
    home_ = root_ / "home";
    pictures_ = home_ / "Pictures";
    fs::create_directories(pictures_);
    fs::create_directories(root_ / "runtime");
    fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    tavrone::testing::CopyApplication(TAVRONE_EXECUTABLE, layout_);
    WriteFile(layout_ / "Bundle" / "index.windows.bundle", kPickBundle);
    WriteFile(home_ / ".config" / "user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n");
  }
  void TearDown() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    EXPECT_TRUE(tavrone::testing::RemoveApplicationFolder(root_)) << root_;
  }

  void Launch() {
    fs::path out = root_ / "stdout", err = root_ / "stderr";
    child_ = fork();
    if (child_ == 0) {
      dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
      dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
      // A user of its own: home, pictures folder, runtime folder (so no
      // other running instance takes the launch), and GTK's own dialog.
      setenv("HOME", home_.c_str(), 1);
      unsetenv("XDG_CONFIG_HOME");
      setenv("XDG_DATA_HOME", (home_ / ".local" / "share").c_str(), 1);
      setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
      setenv("GTK_USE_PORTAL", "0", 1);
      setenv("GSETTINGS_BACKEND", "memory", 1);
      setenv("NO_AT_BRIDGE", "1", 1);
      std::string program = (layout_ / "tavrone").string();
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }

  // The chooser's window id once it is on screen, "" after the timeout.
  std::string WaitForDialog() {
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      std::string windows = CommandOutput("xdotool search --onlyvisible --pid " + std::to_string(child_) +
                                        " --name '^Open$' 2>/dev/null");
      if (!windows.empty()) return windows.substr(windows.rfind('\n') + 1);
      std::this_thread::sleep_for(100ms);
    }
    return {};
  }

  // The script's outcome line once the process has ended.
  nlohmann::json WaitForOutcome() {
    auto deadline = std::chrono::steady_clock::now() + 90s;
    int status = 0;
    while (waitpid(child_, &status, WNOHANG) != child_) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the application did not end; stderr:\n" << ReadFile(root_ / "stderr");
        return {};
      }
      std::this_thread::sleep_for(20ms);
    }
    child_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(root_ / "stderr");
    std::istringstream lines(ReadFile(root_ / "stdout"));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("outcome ", 0) == 0) return nlohmann::json::parse(line.substr(8));
    }
    ADD_FAILURE() << "no outcome; stdout:\n" << ReadFile(root_ / "stdout") << "\nstderr:\n"
                  << ReadFile(root_ / "stderr");
    return {};
  }

  // The chooser is found as soon as it is mapped, before it has drawn and
  // can take keys: give it a moment first.
  void Focus(std::string const& window) {
    std::this_thread::sleep_for(1500ms);
    CommandOutput("xdotool windowfocus --sync " + window);
    std::this_thread::sleep_for(500ms);
  }

  fs::path root_, layout_, home_, pictures_;
  pid_t child_ = -1;
};

TEST_F(PickEndToEnd, TheChosenPhotoArrivesScaledToTheLimit) {
  fs::path photo = pictures_ / "Harbour at dusk.jpg";
  WriteLargeJpeg(photo);
  Launch();
  std::string dialog = WaitForDialog();
  ASSERT_FALSE(dialog.empty()) << ReadFile(root_ / "stderr");
  Focus(dialog);
  CommandOutput("xdotool key ctrl+l");
  std::this_thread::sleep_for(300ms);
  CommandOutput("xdotool type --delay 5 " + Quoted(photo.string()));
  std::this_thread::sleep_for(500ms);
  // What a person sees: the chooser over the application's window, the
  // path typed in.
  CommandOutput("import -window root " + Quoted(SCREENSHOT_PATH));
  CommandOutput("xdotool key Return");

  nlohmann::json outcome = WaitForOutcome();
  ASSERT_TRUE(outcome.contains("resolved")) << outcome;
  nlohmann::json const& record = outcome["resolved"];
  EXPECT_EQ(record["width"], 4000);
  EXPECT_EQ(record["height"], 3000);
  EXPECT_EQ(record["fileName"], "Harbour at dusk.jpg");
  EXPECT_EQ(record["type"], "image/jpeg");
  std::string format;
  EXPECT_EQ(JpegSize(record["base64"], &format), std::make_pair(800, 600));
  EXPECT_EQ(format, "jpeg");
}

TEST_F(PickEndToEnd, EscapeResolvesWithNull) {
  Launch();
  std::string dialog = WaitForDialog();
  ASSERT_FALSE(dialog.empty()) << ReadFile(root_ / "stderr");
  Focus(dialog);
  CommandOutput("xdotool key Escape");
  nlohmann::json outcome = WaitForOutcome();
  ASSERT_TRUE(outcome.contains("resolved")) << outcome;
  EXPECT_TRUE(outcome["resolved"].is_null());
}

}  // namespace

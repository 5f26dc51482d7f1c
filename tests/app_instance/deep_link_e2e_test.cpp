// Deep links end to end: the real executable in a copy of the build layout
// with a plain-script bundle that prints what reaches it, on an X display,
// and later launches of the same executable as a user's browser would start
// them. Without a display the test starts its own Xvfb.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app_instance/child_process.h"

namespace {

using namespace std::chrono_literals;
using tavrone::testing::ChildProcess;
using tavrone::testing::ExitedCleanly;
namespace fs = std::filesystem;

class Display : public ::testing::Environment {
 public:
  void SetUp() override {
    char const* display = std::getenv("DISPLAY");
    if (display && *display && std::system("xdpyinfo >/dev/null 2>&1") == 0) return;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    server_ = ::fork();
    ASSERT_GE(server_, 0);
    if (server_ == 0) {
      ::close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24",
               "-nolisten", "tcp", static_cast<char*>(nullptr));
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
  void TearDown() override {
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      ::waitpid(server_, nullptr, 0);
    }
  }

 private:
  pid_t server_ = -1;
};

::testing::Environment* const g_display = ::testing::AddGlobalTestEnvironment(new Display);

// Prints "ready <what ready() gave>" and "url <url>" for each "url" event.
constexpr char kBundle[] = R"js(
RN$registerCallableModule('RCTDeviceEventEmitter', () => ({
  emit(event, payload) {
    if (event === 'url') console.log('url ' + payload.url);
  },
}));
__turboModuleProxy('TavProtocol').ready().then((url) => console.log('ready ' + JSON.stringify(url)));
)js";

class DeepLinkEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tavrone-deep-link-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::path app = root_ / "app";
    fs::create_directories(app / "Bundle");
    fs::path executable(TAVRONE_EXECUTABLE);
    fs::copy_file(executable, app / "tavrone");
    for (auto const& entry : fs::directory_iterator(executable.parent_path())) {
      if (entry.path().extension() == ".so")
        fs::copy_file(entry.path(), app / entry.path().filename());
    }
    std::ofstream(app / "Bundle" / "index.windows.bundle") << kBundle;
    executable_ = (app / "tavrone").string();
    fs::create_directories(root_ / "runtime");
    fs::permissions(root_ / "runtime", fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
  }

  void TearDown() override {
    if (main_) {
      main_->Kill(SIGTERM);
      main_->Wait(5s);
      main_.reset();
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  std::unique_ptr<ChildProcess> Launch(std::vector<std::string> args,
                                       std::vector<std::string> env = {}) {
    args.insert(args.begin(), executable_);
    return std::make_unique<ChildProcess>(std::move(args), std::move(env));
  }

  // Starts the main instance and waits until its script has asked ready().
  void StartMain(std::vector<std::string> args = {}) {
    main_ = Launch(std::move(args));
    ready_ = main_->ReadLine(30s);
    ASSERT_TRUE(ready_) << "the main instance's script did not start";
  }

  // A later launch: exits 0 within a second.
  void Redirect(std::vector<std::string> args, std::vector<std::string> env = {}) {
    auto launch = Launch(std::move(args), std::move(env));
    auto status = launch->Wait(1s);
    ASSERT_TRUE(status) << "the later launch was still running after a second";
    EXPECT_TRUE(ExitedCleanly(*status)) << "wait status " << *status;
  }

  std::string SocketPath() const { return (root_ / "runtime" / "tavrone-main.socket").string(); }

  fs::path root_;
  std::string executable_;
  std::unique_ptr<ChildProcess> main_;
  std::optional<std::string> ready_;
};

TEST_F(DeepLinkEndToEnd, ProtocolLaunchReachesTheScriptButTheFirstLaunchsUrlDoesNot) {
  StartMain({"tavrone://first/launch"});
  EXPECT_EQ(ready_, "ready null");
  Redirect({"tavrone://x/y?q=ü"});
  EXPECT_EQ(main_->ReadLine(5s), "url tavrone://x/y?q=%C3%BC");
}

TEST_F(DeepLinkEndToEnd, LaterLaunchLoadsNoToolkitAndOpensNoWindow) {
  StartMain();
  fs::path trace = root_ / "loaded";
  Redirect({"tavrone://no/window"}, {"LD_DEBUG=libs", "LD_DEBUG_OUTPUT=" + trace.string()});
  EXPECT_EQ(main_->ReadLine(5s), "url tavrone://no/window");
  std::string loaded;
  for (auto const& entry : fs::directory_iterator(root_)) {
    if (entry.path().filename().string().starts_with("loaded")) {
      std::ifstream in(entry.path());
      loaded += std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  ASSERT_NE(loaded.find("libtavrone-platform.so"), std::string::npos) << "no loader trace";
  for (char const* heavy : {"libgtk-3", "libgdk-3", "libwebkit2gtk", "libjavascriptcore", "libvips",
                            "Microsoft.ReactNative.so", "ReactNativeWebView.so"}) {
    EXPECT_EQ(loaded.find(heavy), std::string::npos) << "the later launch loaded " << heavy;
  }
}

TEST_F(DeepLinkEndToEnd, PlainAndFileLaunchesAreRedirectedAndIgnored) {
  StartMain();
  fs::path file = root_ / "picture.png";
  std::ofstream(file) << "x";
  Redirect({});
  Redirect({file.string()});
  Redirect({"tavrone://after/the/others"});
  EXPECT_EQ(main_->ReadLine(5s), "url tavrone://after/the/others");
}

TEST_F(DeepLinkEndToEnd, TwoProtocolLaunchesAtOnceAreBothDelivered) {
  StartMain();
  auto a = Launch({"tavrone://one"});
  auto b = Launch({"tavrone://two"});
  auto status_a = a->Wait(5s);
  auto status_b = b->Wait(5s);
  ASSERT_TRUE(status_a && status_b);
  EXPECT_TRUE(ExitedCleanly(*status_a) && ExitedCleanly(*status_b));
  std::vector<std::string> lines;
  for (int i = 0; i < 2; ++i) lines.push_back(main_->ReadLine(5s).value_or("nothing"));
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"url tavrone://one", "url tavrone://two"}));
}

TEST_F(DeepLinkEndToEnd, UrlArrivingWhileTheMainStartsIsReceivedOnce) {
  main_ = Launch({});
  // Redirect as soon as the main instance listens, before its script runs.
  for (int i = 0; i < 2000 && !fs::exists(SocketPath()); ++i) std::this_thread::sleep_for(1ms);
  auto launch = Launch({"tavrone://early"});
  auto status = launch->Wait(10s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(ExitedCleanly(*status));
  // From ready() when it came before the module's initialisation, as an
  // event after it; never both.
  std::vector<std::string> lines;
  while (auto line = main_->ReadLine(30s)) {
    lines.push_back(*line);
    if (line->starts_with("ready ")) break;
  }
  for (auto const& line : main_->ReadLinesFor(1s)) lines.push_back(line);
  int received =
      static_cast<int>(std::count(lines.begin(), lines.end(), "ready \"tavrone://early\"") +
                       std::count(lines.begin(), lines.end(), "url tavrone://early"));
  EXPECT_EQ(received, 1) << ::testing::PrintToString(lines);
}

TEST_F(DeepLinkEndToEnd, LaunchByAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to launch as nobody";
  StartMain();
  // Open the way up to the socket, so that only the peer check stands
  // between nobody and the main instance.
  constexpr auto kOpenFolder = fs::perms::owner_all | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec;
  for (fs::path const& folder : {root_, root_ / "app", root_ / "runtime"}) {
    fs::permissions(folder, kOpenFolder);
  }
  fs::permissions(root_ / "runtime" / "tavrone-main.lock",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                      fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
  fs::permissions(SocketPath(), fs::perms::all);
  ChildProcess stranger({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                         executable_, "tavrone://from/stranger"});
  auto status = stranger.Wait(5s);
  ASSERT_TRUE(status);
  EXPECT_FALSE(ExitedCleanly(*status)) << "a refused hand-over must not look like success";
  Redirect({"tavrone://from/us"});
  EXPECT_EQ(main_->ReadLine(5s), "url tavrone://from/us");
}

TEST_F(DeepLinkEndToEnd, MalformedRequestIsDroppedAndTheAppKeepsWorking) {
  StartMain();
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, SocketPath().c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  std::string garbage = "GET / HTTP/1.1\r\n\r\n";
  (void)::send(fd, garbage.data(), garbage.size(), MSG_NOSIGNAL);
  char answer[4];
  EXPECT_LE(::recv(fd, answer, sizeof(answer), 0), 0);
  ::close(fd);
  Redirect({"tavrone://still/here"});
  EXPECT_EQ(main_->ReadLine(5s), "url tavrone://still/here");
}

}  // namespace

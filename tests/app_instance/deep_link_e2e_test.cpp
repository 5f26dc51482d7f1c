// Deep links end to end: the real executable in a copy of the build layout
// with a plain-script bundle that prints what reaches it, on an Xvfb of the
// test's own, and later launches of the same executable as a user's browser
// would start them.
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

#include "tests/support/child_process.h"
#include "tests/support/display.h"
#include "tests/support/other_user.h"
#include "tests/support/wait.h"

namespace {

using namespace std::chrono_literals;
using tavrone::testing::ChildProcess;
using tavrone::testing::ExitedCleanly;
namespace fs = std::filesystem;

::testing::Environment* const g_display =
    ::testing::AddGlobalTestEnvironment(new tavrone::testing::XvfbDisplay);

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

  // A later launch: hands its link over and exits 0, where a second main
  // instance would stay. It takes milliseconds; the bound leaves room for a
  // loaded machine.
  void Redirect(std::vector<std::string> args, std::vector<std::string> env = {}) {
    auto launch = Launch(std::move(args), std::move(env));
    auto status = launch->Wait(10s);
    ASSERT_TRUE(status) << "the later launch was still running after 10 s";
    EXPECT_TRUE(ExitedCleanly(*status)) << "wait status " << *status;
  }

  std::string SocketPath() const { return (root_ / "runtime" / "tavrone-main.socket").string(); }

  // Until the main instance listens, so that what is launched next is a
  // later launch, not a second try at being the main one.
  void WaitForTheMainToListen() {
    ASSERT_TRUE(tavrone::testing::WaitUntil([&] { return fs::exists(SocketPath()); }, 30s))
        << "the main instance did not listen within 30 s";
  }

  fs::path root_;
  std::string executable_;
  std::unique_ptr<ChildProcess> main_;
  std::optional<std::string> ready_;
};

TEST_F(DeepLinkEndToEnd, TheFirstLaunchsLinkIsPendingAndALaterLaunchsIsAnEvent) {
  StartMain({"tavrone://oauth/callback?code=first"});
  EXPECT_EQ(ready_, "ready \"tavrone://oauth/callback?code=first\"");
  Redirect({"tavrone://x/y?q=ü"});
  EXPECT_EQ(main_->ReadLine(5s), "url tavrone://x/y?q=%C3%BC");
}

TEST_F(DeepLinkEndToEnd, TheMainInstancesLinkIsGoneFromItsCommandLine) {
  StartMain({"tavrone://oauth/callback?code=secret-code"});
  EXPECT_EQ(ready_, "ready \"tavrone://oauth/callback?code=secret-code\"");
  std::ifstream file("/proc/" + std::to_string(main_->pid()) + "/cmdline", std::ios::binary);
  std::string command_line(std::istreambuf_iterator<char>(file), {});
  EXPECT_EQ(command_line.find("secret-code"), std::string::npos) << command_line;
  EXPECT_TRUE(command_line.starts_with(executable_)) << command_line;
}

TEST_F(DeepLinkEndToEnd, LinksBeforeTheScriptListensAllArriveInOrder) {
  main_ = Launch({"tavrone://first"});
  WaitForTheMainToListen();
  Redirect({"tavrone://second"});
  Redirect({"tavrone://third"});
  std::vector<std::string> lines;
  for (int i = 0; i < 3; ++i) lines.push_back(main_->ReadLine(30s).value_or("nothing"));
  EXPECT_EQ(lines, (std::vector<std::string>{"ready \"tavrone://first\"", "url tavrone://second",
                                             "url tavrone://third"}));
}

TEST_F(DeepLinkEndToEnd, ALinkThatCannotOpenTheAppIsRefusedByItsLaunch) {
  std::vector<std::string> const refused = {"javascript:alert(document.cookie)",
                                            "http://example.org/", "tavrone://a\nb"};
  auto refuse_all = [&] {
    for (auto const& link : refused) {
      SCOPED_TRACE(link);
      auto launch = Launch({link});
      auto status = launch->Wait(5s);
      ASSERT_TRUE(status);
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status;
    }
  };
  // As the first launch: no application starts.
  refuse_all();
  EXPECT_FALSE(fs::exists(SocketPath()));
  // As a later one: nothing reaches the application.
  StartMain();
  refuse_all();
  Redirect({"tavrone://after/the/refused"});
  EXPECT_EQ(main_->ReadLine(5s), "url tavrone://after/the/refused");
}

TEST_F(DeepLinkEndToEnd, APlainFirstLaunchHasNothingPending) {
  StartMain();
  EXPECT_EQ(ready_, "ready null");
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
  WaitForTheMainToListen();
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

TEST_F(DeepLinkEndToEnd, ARequestFromAnotherUserIsRefused) {
  TAVRONE_REQUIRE_OTHER_USER(other);
  StartMain();
  // Open the way up to the socket, so that only the peer check stands
  // between the other user and the main instance.
  constexpr auto kOpenFolder = fs::perms::owner_all | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec;
  for (fs::path const& folder : {root_, root_ / "runtime"}) fs::permissions(folder, kOpenFolder);
  fs::permissions(SocketPath(), fs::perms::all);
  std::string socket = SocketPath();
  int answered = other.Run([&] {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return 2;
    // A whole, well-formed request for a protocol activation.
    std::string url = "tavrone://from/stranger";
    std::string request = "TAV1";
    std::uint32_t length = static_cast<std::uint32_t>(4 + url.size());
    for (int shift = 0; shift < 32; shift += 8) request.push_back(char((length >> shift) & 0xFF));
    request += std::string("\x04\0\0\0", 4) + url;
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char answer[4];
    return ::recv(fd, answer, sizeof answer, MSG_WAITALL) > 0 ? 1 : 0;
  });
  EXPECT_EQ(answered, 0) << "the main instance answered another user";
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

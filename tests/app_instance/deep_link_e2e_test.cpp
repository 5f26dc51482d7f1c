// Deep links end to end: the real executable in a copy of the build layout
// with a plain-script bundle that prints what reaches it, on an Xvfb of the
// test's own, and later launches of the same executable as a user's browser
// or the desktop's dock would start them.
#include <fcntl.h>
#include <poll.h>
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
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/command.h"
#include "tests/support/display.h"
#include "tests/support/other_user.h"
#include "tests/support/wait.h"

// Last: its macros (None, Status, Bool) would rename what the headers above
// declare.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;
using tavrone::testing::ChildProcess;
using tavrone::testing::CommandOutput;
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

// The root window as a desktop's launcher sees it, through a connection of
// the test's own: the X startup-notification messages programs broadcast
// there (each in 20-byte pieces from one sender window, the first of type
// _NET_STARTUP_INFO_BEGIN and the rest _NET_STARTUP_INFO, up to a NUL), and
// a window of another program's that covers the screen.
class Desktop {
 public:
  Desktop() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    root_ = DefaultRootWindow(display_);
    begin_ = XInternAtom(display_, "_NET_STARTUP_INFO_BEGIN", False);
    continued_ = XInternAtom(display_, "_NET_STARTUP_INFO", False);
    // What the messages are sent to.
    XSelectInput(display_, root_, PropertyChangeMask);
    other_ = XCreateSimpleWindow(display_, root_, 0, 0, 1600, 1000, 0, 0, 0);
    XMapRaised(display_, other_);
    XSync(display_, False);
  }
  ~Desktop() {
    if (display_) XCloseDisplay(display_);
  }
  Desktop(Desktop const&) = delete;
  Desktop& operator=(Desktop const&) = delete;

  explicit operator bool() const { return display_ != nullptr; }

  // The other program's window goes over every other window.
  void RaiseTheOther() {
    XRaiseWindow(display_, other_);
    XSync(display_, False);
  }

  // Whether the window is stacked over the other program's.
  bool IsOverTheOther(Window window) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, root_, &root, &parent, &children, &count)) return false;
    // Bottom to top.
    int window_at = -1, other_at = -1;
    for (unsigned i = 0; i < count; ++i) {
      if (children[i] == window) window_at = static_cast<int>(i);
      if (children[i] == other_) other_at = static_cast<int>(i);
    }
    if (children) XFree(children);
    return other_at >= 0 && window_at > other_at;
  }

  // The next whole message broadcast within the time; empty when none came.
  std::optional<std::string> NextMessage(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != ClientMessage || event.xclient.format != 8) continue;
        Atom type = event.xclient.message_type;
        if (type != begin_ && type != continued_) continue;
        std::string& partial = partial_[event.xclient.window];
        if (type == begin_) partial.clear();
        std::size_t length = ::strnlen(event.xclient.data.b, sizeof event.xclient.data.b);
        partial.append(event.xclient.data.b, length);
        if (length < sizeof event.xclient.data.b) {
          std::string message = std::move(partial);
          partial_.erase(event.xclient.window);
          return message;
        }
      }
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd connection{ConnectionNumber(display_), POLLIN, 0};
      ::poll(&connection, 1, static_cast<int>(left.count()));
    }
  }

 private:
  Display* display_;
  Window root_ = 0;
  Window other_ = 0;
  Atom begin_ = 0;
  Atom continued_ = 0;
  std::map<Window, std::string> partial_;
};

// The launch a "remove" message ends: its ID, with the quotes and
// backslashes the messages write their values with undone; empty for any
// other message.
std::string RemovedId(std::string const& message) {
  constexpr std::string_view kRemove = "remove: ";
  if (!message.starts_with(kRemove)) return {};
  std::size_t at = kRemove.size();
  while (at < message.size()) {
    while (at < message.size() && message[at] == ' ') ++at;
    std::size_t equals = message.find('=', at);
    if (equals == std::string::npos) return {};
    std::string key = message.substr(at, equals - at);
    std::string value;
    bool quoted = false;
    for (at = equals + 1; at < message.size(); ++at) {
      char c = message[at];
      if (c == '\\' && at + 1 < message.size()) {
        value += message[++at];
      } else if (c == '"') {
        quoted = !quoted;
      } else if (c == ' ' && !quoted) {
        break;
      } else {
        value += c;
      }
    }
    if (key == "ID") return value;
  }
  return {};
}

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
    // The main instances here are not launched by a desktop.
    ::unsetenv("DESKTOP_STARTUP_ID");
    ::unsetenv("XDG_ACTIVATION_TOKEN");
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

  // The main instance's window if it is shown now, else 0.
  Window ShownWindow() {
    std::string found = CommandOutput("xdotool search --onlyvisible --pid " + std::to_string(main_->pid()) +
                                      " --name '^tavrone$'");
    return found.empty() ? 0 : static_cast<Window>(std::stoul(found.substr(0, found.find('\n'))));
  }

  // The main instance's window once it is shown (its first frame, or the
  // longest wait for one); 0 when it never was.
  Window WaitForTheWindow() {
    Window window = 0;
    tavrone::testing::WaitUntil([&] { return (window = ShownWindow()) != 0; }, 30s);
    return window;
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

// As the dock or another program launches the application again: the
// launch's startup id reaches the window, which tells the desktop the launch
// is complete (its busy pointer stops). A link's launch brings the window
// forward with what it opened; a plain launch is ignored and leaves it where
// it is.
TEST_F(DeepLinkEndToEnd, ALaterLaunchsStartupIdEndsItsFeedbackAndALinkRaisesTheWindow) {
  struct Case {
    char const* name;
    std::vector<std::string> args;
    std::string id;
    bool raised;
  } const cases[] = {
      {"a plain launch from the dock", {}, "dock-2215-host-tavrone-1_TIME4242", false},
      {"a link from another program", {"tavrone://raised"}, "browser-77-host-tavrone-2_TIME4343", true},
  };
  StartMain();
  Desktop desktop;
  ASSERT_TRUE(desktop) << "cannot open the test's display";
  Window window = WaitForTheWindow();
  ASSERT_NE(window, 0u) << "the main instance's window was never shown";
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    desktop.RaiseTheOther();
    ASSERT_FALSE(desktop.IsOverTheOther(window));
    Redirect(c.args, {"DESKTOP_STARTUP_ID=" + c.id});
    if (!c.args.empty()) {
      EXPECT_EQ(main_->ReadLine(5s), "url " + c.args[0]);
    }
    std::optional<std::string> message = desktop.NextMessage(10s);
    ASSERT_TRUE(message) << "the desktop was never told the launch is complete";
    EXPECT_EQ(RemovedId(*message), c.id) << *message;
    // GTK says it once more as it presents the window (a desktop ignores a
    // launch that is over); nothing else is said.
    while (auto again = desktop.NextMessage(300ms)) EXPECT_EQ(RemovedId(*again), c.id) << *again;
    if (c.raised) {
      EXPECT_TRUE(tavrone::testing::WaitUntil([&] { return desktop.IsOverTheOther(window); }, 5s))
          << "the window stayed under the other program's";
    } else {
      EXPECT_FALSE(desktop.IsOverTheOther(window)) << "an ignored launch raised the window";
    }
  }
}

// A second click in the dock while the first launch is still starting: the
// window is not shown yet and is not shown early (it would be empty), but
// the second launch's busy pointer ends at once all the same.
TEST_F(DeepLinkEndToEnd, ALaunchHandedOverBeforeTheWindowIsShownEndsItsFeedbackToo) {
  Desktop desktop;
  ASSERT_TRUE(desktop) << "cannot open the test's display";
  main_ = Launch({});
  WaitForTheMainToListen();
  // The bundle never renders: the window waits the longest wait for a first
  // frame, which starts after the main instance listens.
  auto listening = std::chrono::steady_clock::now();
  Redirect({}, {"DESKTOP_STARTUP_ID=dock-2215-host-tavrone-9_TIME4444"});
  std::optional<std::string> message = desktop.NextMessage(30s);
  ASSERT_TRUE(message) << "the desktop was never told the launch is complete";
  EXPECT_EQ(RemovedId(*message), "dock-2215-host-tavrone-9_TIME4444") << *message;
  // Judged only well inside that wait, when nothing else can have shown it.
  if (std::chrono::steady_clock::now() - listening < 2500ms) {
    EXPECT_EQ(ShownWindow(), 0u) << "the launch showed the window before it had anything to show";
  }
}

// A launch without an id (a script, a terminal), or with one no desktop
// gives, hands its link over as before and leaves the window where it is.
TEST_F(DeepLinkEndToEnd, ALaterLaunchWithoutAUsableIdLeavesTheWindowAndTheDesktopAlone) {
  struct Case {
    char const* name;
    std::vector<std::string> env;
  } const cases[] = {
      {"no id", {}},
      {"control characters", {"DESKTOP_STARTUP_ID=bad\x01id\nremove: ID=other_TIME1"}},
      {"10 KB", {"DESKTOP_STARTUP_ID=" + std::string(10 * 1024, 'a') + "_TIME1"}},
  };
  StartMain();
  Desktop desktop;
  ASSERT_TRUE(desktop) << "cannot open the test's display";
  Window window = WaitForTheWindow();
  ASSERT_NE(window, 0u) << "the main instance's window was never shown";
  desktop.RaiseTheOther();
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    Redirect({"tavrone://left/alone"}, c.env);
    EXPECT_EQ(main_->ReadLine(5s), "url tavrone://left/alone");
    // The window has had its turn long before this.
    EXPECT_EQ(desktop.NextMessage(1s), std::nullopt);
    EXPECT_FALSE(desktop.IsOverTheOther(window));
  }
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

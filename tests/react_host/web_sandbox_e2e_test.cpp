// The real executable's web processes in WebKit's bubblewrap sandbox, looked
// at from outside as the kernel sees them (their namespaces, the root they
// see) and from inside the page, with a user's home holding the store's
// items and key. And what the user is told, and what runs, when the sandbox
// is switched off or cannot start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/application_layout.h"
#include "tests/support/command.h"
#include "tests/support/display.h"
#include "tests/support/files.h"
#include "tests/support/processes.h"
#include "tests/support/temporary_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using tavrone::testing::CommandName;
using tavrone::testing::CommandOutput;
using tavrone::testing::DescendantsOf;
using tavrone::testing::Quoted;
using tavrone::testing::ReadFile;
using tavrone::testing::WriteFile;

::testing::Environment* const g_display = ::testing::AddGlobalTestEnvironment(new tavrone::testing::XvfbDisplay);

// Whether bubblewrap can make here the namespaces WebKit asks it for; "" when
// it can, else what it said.
std::string WhyNoSandboxHere() {
  std::string said = CommandOutput(
      "bwrap --unshare-pid --unshare-uts --unshare-net --unshare-ipc --ro-bind / / --proc /proc --dev /dev "
      "-- true 2>&1 && echo ok || true");
  return said == "ok" ? "" : "bwrap fails here: " + said;
}

std::vector<pid_t> Named(pid_t ancestor, std::string const& prefix) {
  std::vector<pid_t> found;
  for (pid_t pid : DescendantsOf(ancestor)) {
    if (CommandName(pid).starts_with(prefix)) found.push_back(pid);
  }
  return found;
}

std::string Namespace(pid_t pid, char const* kind) {
  std::error_code error;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/" + kind, error).string();
}

// A user's home as the application finds it: the XDG folders inside, a file
// of the user's own, and whatever the run puts there (the store's items and
// key, the page's storage).
struct Home {
  explicit Home(fs::path root) : home(std::move(root)) {}
  fs::path home;
  fs::path data = home / ".local" / "share";
  fs::path config = home / ".config";
  fs::path cache = home / ".cache";
  fs::path items = data / "tavrone";
  fs::path key_folder = config / "tavrone";
  fs::path secret = home / "Documents" / "secret.txt";
};

class WebSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    tavrone::testing::CopyApplication(TAVRONE_EXECUTABLE, layout_);
    WriteFile(home_.secret, "the user's own");
  }
  void TearDown() override {
    if (launched_ > 0) {
      kill(launched_, SIGKILL);
      waitpid(launched_, nullptr, 0);
    }
    EXPECT_TRUE(tavrone::testing::RemoveApplicationFolder(root_)) << root_;
  }

  void WriteBundle(std::string const& script) { WriteFile(layout_ / "Bundle" / "index.windows.bundle", script); }

  // Starts the application, after `prefix` (a program it runs under) when
  // given, with the home above and `environment` on top.
  void Launch(std::map<std::string, std::string> const& environment, std::vector<std::string> const& prefix = {}) {
    out_ = root_ / "stdout";
    err_ = root_ / "stderr";
    launched_ = fork();
    ASSERT_GE(launched_, 0);
    if (launched_ == 0) {
      dup2(open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
      dup2(open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
      setenv("GSETTINGS_BACKEND", "memory", 1);
      setenv("HOME", home_.home.c_str(), 1);
      setenv("XDG_DATA_HOME", home_.data.c_str(), 1);
      setenv("XDG_CONFIG_HOME", home_.config.c_str(), 1);
      setenv("XDG_CACHE_HOME", home_.cache.c_str(), 1);
      unsetenv("TAVRONE_WEB_SANDBOX");
      unsetenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
      for (auto const& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
      std::vector<std::string> words = prefix;
      words.push_back((layout_ / "tavrone").string());
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    app_ = prefix.empty() ? launched_ : -1;
    for (int i = 0; i < 1200 && app_ < 0; ++i) {
      if (std::vector<pid_t> app = Named(launched_, "tavrone"); !app.empty()) app_ = app.front();
      std::this_thread::sleep_for(25ms);
    }
    ASSERT_GT(app_, 0) << "the application never started under " << prefix.front() << ": " << ReadFile(err_);
  }

  // Whether the page printed the line within the time.
  bool WaitFor(std::string const& line, std::chrono::seconds limit = 60s) {
    for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
      if (ReadFile(out_).find(line) != std::string::npos) return true;
      if (waitpid(launched_, nullptr, WNOHANG) == launched_) {
        launched_ = app_ = -1;
        return false;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // Ends the application as SIGTERM does; its wait status.
  int Stop() {
    kill(app_, SIGTERM);
    int status = -1;
    for (int i = 0; i < 600 && waitpid(launched_, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(50ms);
    if (!WIFEXITED(status) && !WIFSIGNALED(status)) {
      kill(launched_, SIGKILL);
      waitpid(launched_, &status, 0);
    }
    app_ = launched_ = -1;
    return status;
  }

  fs::path root_ = fs::temp_directory_path() / ("tavrone sandbox " + std::to_string(getpid()));
  fs::path layout_ = root_ / "app";
  Home home_{root_ / "home"};
  fs::path out_, err_;
  pid_t launched_ = -1, app_ = -1;
};

// The page stores a value (which makes the store's item and key) and one in
// its own web storage, shows a WebView with inline HTML (its own web view,
// made through the package's module, its calls naming the page by a key of
// its own), and tries the store's files from both; then it stays until the
// test has looked.
constexpr char kPageAndWebViewBundle[] = R"js(
const attempt = async (name, url) => {
  try { const r = await fetch(url); console.log(name + ' ' + r.status + ':' + (await r.text()).slice(0, 40)); }
  catch (e) { console.log(name + ' failed'); }
};
RN$registerCallableModule('RCTDeviceEventEmitter', () => ({
  emit(name, event) {
    if (name !== 'webViewEvent') return;
    if (event.type === 'shouldStart') __turboModuleProxy('RNCWebView').answer('page', 1, event.nativeEvent.lockIdentifier, 'load');
    if (event.type === 'message') console.log('webview key ' + event.nativeEvent.data);
  },
}));
(async () => {
  await __turboModuleProxy('TavStore').setItem('token', 'stored-value');
  localStorage.setItem('token', 'stored-value');
  console.log('stored');
  await attempt('page key', 'KEY_URL');
  await attempt('page items', 'ITEMS_URL');
  const webview = __turboModuleProxy('RNCWebView');
  await webview.create('page', 1, { messagingEnabled: true, source: { html: '<script>' +
    'fetch("KEY_URL").then(r => r.text()).then(t => ReactNativeWebView.postMessage("read " + t),' +
    ' () => ReactNativeWebView.postMessage("failed"));</scr' + 'ipt>' } });
  await webview.place('page', 1, { frame: [0, 0, 300, 200], visible: [0, 0, 300, 200], covered: [] });
})();
)js";

void ReplaceAll(std::string& text, std::string const& from, std::string const& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// What WebKit mounts of a home into a web process's root (its fonts, GTK's
// settings, the sound server's, GStreamer's registry, the page's media keys),
// relative to the home.
bool WebKitMountsOfTheHome(fs::path const& relative) {
  static char const* const kMounted[] = {
      ".cache/fontconfig", ".config/fontconfig", ".fontconfig", ".fonts.conf", ".config/.fonts.conf.d",
      ".local/share/fonts", ".fonts", ".config/gtk-3.0", ".local/share/themes", ".themes", ".icons",
      ".config/pulse", ".pulse", ".asoundrc", ".cache/gstreamer-1.0", ".Xauthority",
      ".local/share/tavrone-web/mediakeys", ".local/share/tavrone-webview/mediakeys"};
  std::string path = relative.string();
  for (std::string mounted : kMounted) {
    if (path == mounted || path.starts_with(mounted + "/")) return true;
  }
  return false;
}

TEST_F(WebSandbox, EveryWebProcessHasItsOwnNamespacesAndSeesNothingOfTheUsersFiles) {
  if (std::string why = WhyNoSandboxHere(); !why.empty()) GTEST_SKIP() << why;
  std::string bundle = kPageAndWebViewBundle;
  ReplaceAll(bundle, "KEY_URL", "file://" + (home_.key_folder / "master-key").string());
  ReplaceAll(bundle, "ITEMS_URL", "file://" + home_.items.string() + "/");
  WriteBundle(bundle);
  ASSERT_NO_FATAL_FAILURE(Launch({}));
  ASSERT_TRUE(WaitFor("webview key ")) << ReadFile(out_) << ReadFile(err_);

  // The page's and the WebView's: each WebView has a web process of its own.
  std::vector<pid_t> web_processes = Named(app_, "WebKitWebProces");
  ASSERT_GE(web_processes.size(), 2u) << ReadFile(err_);
  // Made by the run: what must stay out of reach.
  ASSERT_TRUE(fs::exists(home_.key_folder / "master-key"));
  ASSERT_FALSE(fs::is_empty(home_.items));
  // The page's storage is the network process's to keep; WebKit mounts only
  // the page's media-key folder beside it.
  fs::path const unreachable[] = {home_.secret, home_.items, home_.key_folder, home_.data / "tavrone-web" / "storage",
                                  home_.cache / "tavrone-web", home_.data / "tavrone-webview" / "storage",
                                  home_.data / "tavrone-webview" / "cookies.sqlite",
                                  home_.cache / "tavrone-webview", layout_ / "Bundle", "/home", "/root"};
  for (pid_t web : web_processes) {
    SCOPED_TRACE("web process " + std::to_string(web));
    EXPECT_NE(Namespace(web, "pid"), Namespace(app_, "pid"));
    EXPECT_NE(Namespace(web, "mnt"), Namespace(app_, "mnt"));
    fs::path seen = "/proc/" + std::to_string(web) + "/root";
    ASSERT_TRUE(fs::exists(seen / "usr")) << "cannot look into " << seen;
    for (fs::path const& path : unreachable) {
      fs::path inside = seen / path.relative_path();
      // The real homes may hold a mount point on the way to one of WebKit's
      // (an .Xauthority), never a file of their own.
      bool has_files = false;
      std::error_code error;
      if (fs::is_directory(inside, error)) {
        for (auto it = fs::recursive_directory_iterator(inside, error); !error && it != fs::end(it);
             it.increment(error)) {
          if (!it->is_directory() && it->path().filename() != ".Xauthority") has_files = true;
        }
      } else {
        has_files = fs::exists(inside, error);
      }
      EXPECT_FALSE(has_files) << path << " is visible to web content";
    }
    // Of the home, only what WebKit itself mounts.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(seen / home_.home.relative_path(), error);
         !error && it != fs::end(it); it.increment(error)) {
      fs::path relative = it->path().lexically_relative(seen / home_.home.relative_path());
      if (!it->is_directory()) {
        EXPECT_TRUE(WebKitMountsOfTheHome(relative)) << relative << " is visible to web content";
      }
    }
  }

  std::string out = ReadFile(out_);
  EXPECT_EQ(out.find("stored-value"), std::string::npos) << out;
  for (char const* line : {"page key failed\n", "page items failed\n", "webview key failed\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << "missing: " << line << out;
  }
  int status = Stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << ReadFile(err_);
  EXPECT_EQ(ReadFile(err_).find("without its sandbox"), std::string::npos) << ReadFile(err_);
}

struct Case {
  char const* name;
  std::map<std::string, std::string> environment;
  // Run where bubblewrap cannot make namespaces.
  bool forbidden;
  std::vector<char const*> said;  // on stderr
  bool runs;                      // the bundle runs (else the window says why not)
  bool sandboxed;
};

class WebSandboxSettings : public WebSandbox, public ::testing::WithParamInterface<Case> {};

// A prefix under which bubblewrap cannot make a user namespace: another one
// of bubblewrap's, which forbids more. Empty where it cannot already.
std::vector<std::string> Forbidding() {
  if (!WhyNoSandboxHere().empty()) return {};
  std::string uid = std::to_string(getuid()), gid = std::to_string(getgid());
  // Root in the outer namespace could make namespaces without a new user
  // namespace; as an ordinary user it cannot.
  if (getuid() == 0) uid = gid = "1000";
  return {"bwrap", "--dev-bind", "/", "/", "--unshare-user", "--uid", uid, "--gid", gid, "--disable-userns", "--"};
}

TEST_P(WebSandboxSettings, AreSaidAtStartAndHeld) {
  Case const& c = GetParam();
  if (c.sandboxed) {
    if (std::string why = WhyNoSandboxHere(); !why.empty()) GTEST_SKIP() << why;
  }
  WriteBundle("console.log('ran');");
  ASSERT_NO_FATAL_FAILURE(Launch(c.environment, c.forbidden ? Forbidding() : std::vector<std::string>{}));
  if (c.runs) {
    ASSERT_TRUE(WaitFor("ran\n")) << ReadFile(out_) << ReadFile(err_);
    std::vector<pid_t> web_processes = Named(app_, "WebKitWebProces");
    ASSERT_FALSE(web_processes.empty());
    for (pid_t web : web_processes) {
      EXPECT_EQ(Namespace(web, "pid") != Namespace(app_, "pid"), c.sandboxed);
      EXPECT_EQ(Namespace(web, "mnt") != Namespace(app_, "mnt"), c.sandboxed);
    }
  } else {
    // The window shows the reason: text, far more than the few colours of an
    // empty page. Only this process's window is looked at (--all: its pid
    // and its title), and import is given up on in time.
    std::string window, colours;
    fs::path shot = root_ / "refused.png";
    for (int i = 0; i < 120 && (colours.empty() || std::stoi(colours) <= 50); ++i) {
      std::this_thread::sleep_for(250ms);
      window = CommandOutput("xdotool search --all --onlyvisible --pid " + std::to_string(app_) +
                             " --name '^tavrone$' | head -1");
      if (window.empty()) continue;
      colours = CommandOutput("timeout 10 import -window " + window + " " + Quoted(shot.string()) +
                              " && convert " + Quoted(shot.string()) + " -format %k info:");
    }
    ASSERT_FALSE(colours.empty()) << "no window: " << ReadFile(err_);
    EXPECT_GT(std::stoi(colours), 50) << "the window shows nothing";
    EXPECT_EQ(ReadFile(out_).find("ran"), std::string::npos) << "the bundle ran unsandboxed";
  }
  int status = Stop();
  std::string err = ReadFile(err_);
  ASSERT_TRUE(WIFEXITED(status)) << status << err;
  EXPECT_EQ(WEXITSTATUS(status), c.runs ? 0 : 1) << err;
  for (char const* said : c.said) EXPECT_NE(err.find(said), std::string::npos) << "missing: " << said << "\n" << err;
  if (c.sandboxed) {
    EXPECT_EQ(err.find("without its sandbox"), std::string::npos) << err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Launches, WebSandboxSettings,
    ::testing::Values(
        Case{"Off", {{"TAVRONE_WEB_SANDBOX", "off"}}, false,
             {"tavrone: web content runs without its sandbox (TAVRONE_WEB_SANDBOX=off)"}, true, false},
        Case{"WebKitsOwnSwitch", {{"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"}}, false,
             {"tavrone: web content runs without its sandbox (WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set)"}, true,
             false},
        Case{"UnknownValueKeepsItOn", {{"TAVRONE_WEB_SANDBOX", "no"}}, false,
             {"Ignoring TAVRONE_WEB_SANDBOX=no: the values are on and off; the sandbox stays on"}, true, true},
        Case{"CannotStart", {}, true,
             {"tavrone: web content cannot run in its sandbox: bubblewrap cannot make the namespaces it needs",
              "TAVRONE_WEB_SANDBOX=off starts it without the sandbox at your own risk"},
             false, false},
        Case{"CannotStartAndTheUserSaidOff", {{"TAVRONE_WEB_SANDBOX", "off"}}, true,
             {"tavrone: web content runs without its sandbox (TAVRONE_WEB_SANDBOX=off)"}, true, false}),
    [](auto const& info) { return std::string(info.param.name); });

}  // namespace

// The real executable in a copy of the build layout (the executable, every
// platform library beside it, the Bundle folder), run on an X display with
// plain-script bundles that print what they see. The react-native-webview
// library is replaced by a test one that also offers the module "TavTest".
// It runs on an Xvfb of its own.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/application_layout.h"
#include "tests/support/command.h"
#include "tests/support/default_handler_recorder.h"
#include "tests/support/display.h"
#include "tests/support/files.h"
#include "tests/support/other_user.h"
#include "tests/support/processes.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using tavrone::testing::CommandOutput;
using tavrone::testing::CopyApplication;
using tavrone::testing::ReadFile;
using tavrone::testing::WriteFile;

::testing::Environment* const g_display = ::testing::AddGlobalTestEnvironment(new tavrone::testing::XvfbDisplay);

struct Outcome {
  int status = -1;  // as waitpid reports it
  bool timed_out = false;
  std::string out, err;
};

class ReactHostEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder name with a space and non-ASCII letters, as a user's may have.
    root_ = fs::temp_directory_path() / ("tavrone e2e " + std::to_string(getpid()));
    layout_ = root_ / "Ünïcode app";
    // Without the picker library "pick" fails at once instead of waiting for
    // a user, which gives the contract test its rejection.
    CopyApplication(TAVRONE_EXECUTABLE, layout_, [](fs::path const& file) {
      return file.extension() == ".so" && file.filename() != "Windows.Storage.Pickers.so";
    });
    fs::copy_file(TEST_WEBVIEW_LIBRARY, layout_ / "ReactNativeWebView.so", fs::copy_options::overwrite_existing);
  }
  void TearDown() override { EXPECT_TRUE(tavrone::testing::RemoveApplicationFolder(root_)) << root_; }

  void WriteBundle(std::string const& script) { WriteFile(layout_ / "Bundle" / "index.windows.bundle", script); }

  // Runs the executable until it ends or the time is up; `meanwhile` runs
  // while it does and may stop it.
  Outcome Start(std::chrono::seconds limit, std::function<void(pid_t, Outcome&)> meanwhile = {}) {
    fs::path out = root_ / "stdout", err = root_ / "stderr";
    pid_t child = fork();
    if (child == 0) {
      dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
      dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
      setenv("GSETTINGS_BACKEND", "memory", 1);
      setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
      setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
      for (auto const& [name, value] : environment_) setenv(name.c_str(), value.c_str(), 1);
      std::string program = (layout_ / "tavrone").string();
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    Outcome run;
    if (meanwhile) {
      run.err = "";
      meanwhile(child, run);
    }
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      pid_t done = waitpid(child, &run.status, WNOHANG);
      if (done == child) break;
      if (std::chrono::steady_clock::now() > deadline) {
        run.timed_out = true;
        kill(child, SIGKILL);
        waitpid(child, &run.status, 0);
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    run.out = ReadFile(out);
    run.err = ReadFile(err);
    return run;
  }

  std::string StderrSoFar() const { return ReadFile(root_ / "stderr"); }

  // How many colours a screenshot of the screen (saved as `shot`) has once
  // text is on it, far more than the few of an empty page; the last count
  // when none came within 10 s, empty when no screenshot could be taken.
  static std::string ColoursOnceTextShows(fs::path const& shot) {
    std::string colours;
    for (int i = 0; i < 40; ++i) {
      std::this_thread::sleep_for(250ms);
      colours = CommandOutput("import -window root '" + shot.string() + "' && convert '" +
                              shot.string() + "' -format %k info:");
      if (!colours.empty() && std::stoi(colours) > 50) break;
    }
    return colours;
  }

  fs::path root_, layout_;
  std::map<std::string, std::string> environment_;  // more for the child
};

// A web server on 127.0.0.1 for the length of a test: answers every GET with
// the page its path names (or a small page of its own) and notes each path.
class LocalWebServer {
 public:
  explicit LocalWebServer(std::map<std::string, std::string> pages) : pages_(std::move(pages)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    listen(listener_, 16);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LocalWebServer() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  std::string Origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> Requested() {
    std::lock_guard lock(mutex_);
    return requested_;
  }

 private:
  void Serve() {
    for (;;) {
      int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) return;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t got = read(connection, buffer, sizeof buffer);
        if (got <= 0) break;
        request.append(buffer, static_cast<size_t>(got));
      }
      if (!request.starts_with("GET ")) {
        close(connection);
        continue;
      }
      std::string path = request.substr(4, request.find(' ', 4) - 4);
      {
        std::lock_guard lock(mutex_);
        requested_.push_back(path);
      }
      auto found = pages_.find(path);
      std::string body = found != pages_.end() ? found->second : "<!DOCTYPE html><p>a page elsewhere</p>";
      std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
      (void)!write(connection, response.data(), response.size());
      close(connection);
    }
  }

  std::map<std::string, std::string> pages_;
  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<std::string> requested_;
  std::thread thread_;
};

void ReplaceAll(std::string& text, std::string const& from, std::string const& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Prints one line per fact, then closes the window once every promise has
// settled, the event has arrived and the application has been started.
constexpr char kContractBundle[] = R"js(
console.log('first statement');
const names = ['TavProtocol', 'TavImagePicker', 'TavStore', 'TavTest'];
console.log('methods ' + JSON.stringify(names.map((n) => Object.keys(__turboModuleProxy(n)))));
console.log('unknown ' + __turboModuleProxy('Nope') + ' ' + nativeModuleProxy.Nope);
console.log('same ' + names.every((n) => nativeModuleProxy[n] === __turboModuleProxy(n)));
console.log('format %s has %d items, %o%% %c', 'cart', 3.7, { a: 1 }, 'color: red', 'extra', 2);

let started, gotEvent;
const eventArrived = new Promise((resolve) => (gotEvent = resolve));
const appStarted = new Promise((resolve) => (started = resolve));
RN$registerCallableModule('RCTDeviceEventEmitter', () => ({
  emit(event, ...args) {
    console.log('event ' + event + ' ' + JSON.stringify(args));
    gotEvent();
  },
}));
RN$registerCallableModule('AppRegistry', () => ({
  runApplication(name, params) {
    console.log('runApplication ' + name + ' ' + (params.rootTag === document.getElementById('root')) +
                ' ' + JSON.stringify(params.initialProps));
    started();
  },
}));

(async () => {
  const ready = __turboModuleProxy('TavProtocol').ready();
  console.log('promise ' + (ready instanceof Promise));
  console.log('ready ' + JSON.stringify(await ready));
  const value = { a: [1, 2.5, 'ü☃ "quoted"', true, null], b: { c: -7 } };
  console.log('echo ' + JSON.stringify(await TavTest().echo(value)));
  try {
    await __turboModuleProxy('TavImagePicker').pick(100);
    console.log('pick resolved');
  } catch (e) {
    console.log('rejected ' + (e instanceof Error) + ' ' + e.code + ' ' + JSON.stringify(e.message) + ' ' + e.userInfo);
  }
  // A lone surrogate half, which has no UTF-8 form, becomes U+FFFD and the
  // rest of the text crosses, on its own and inside an object; arguments
  // whose text is long take the long way.
  console.log('lone ' + JSON.stringify(await TavTest().echo('a\ud800b')) + ' ' +
              JSON.stringify(await TavTest().echo({ s: 'c\udc00d' })));
  console.log('many ' + (await TavTest().echo(new Array(5000).fill(1234567))).length);
  const plain = [];
  for (const value of [-0, 1.5, -4503599627370496, false, null, '']) plain.push(await TavTest().echo(value));
  console.log('plain ' + JSON.stringify(plain));
  // A call the page waits for: its result or its rejection, at once; the
  // same request without this run's secret reaches no module.
  console.log('sync ' + JSON.stringify(__tavrone.callSync('TavTest', 'echo', [{ a: 'ü☃', b: [1, null] }])));
  try {
    __tavrone.callSync('TavTest', 'nothing', []);
  } catch (e) {
    console.log('sync rejected ' + e.code);
  }
  const forged = new XMLHttpRequest();
  forged.open('POST', 'tavrone-app://app/.tavrone/call', false);
  forged.send(JSON.stringify(['0'.repeat(64), 'TavTest', 'echo', ['forged']]));
  console.log('forged ' + forged.status);
  // Long texts cross in pieces both ways: characters of one to four bytes,
  // and a surrogate pair astride the first piece's end.
  const long = 'x'.repeat(1024 * 1024 - 1) + '\u{1F600}' + 'aü☃\u{1F600}'.repeat(300000);
  console.log('long string ' + ((await TavTest().echo(long)) === long));
  console.log('long object ' + ((await TavTest().echo({ long, n: 1 })).long === long));
  // Over the bridge's limit, as a plain string and inside an object (both
  // refused before they are sent), and in UTF-8 bytes alone (refused by the
  // native side as the pieces arrive).
  const huge = 'x'.repeat(64 * 1024 * 1024 + 1);
  const wide = '☃'.repeat(22 * 1024 * 1024 + 1);
  for (const [name, arg] of [['string', huge], ['object', { huge }], ['utf8', wide]]) {
    try {
      await TavTest().echo(arg);
      console.log('oversize ' + name + ' resolved');
    } catch (e) {
      console.log('oversize ' + name + ' ' + e.code + ' ' + e.message);
    }
  }
  await TavTest().emitFromThread('ping', { n: 1 });
  await eventArrived;
  await appStarted;
  setTimeout(() => { throw new Error('deliberate'); }, 0);
  setTimeout(() => window.close(), 100);
})();
function TavTest() { return __turboModuleProxy('TavTest'); }
)js";

TEST_F(ReactHostEndToEnd, ScriptSeesTheModulesSettlesCallsReceivesEventsAndCloses) {
  WriteBundle(kContractBundle);
  Outcome run = Start(60s);
  ASSERT_FALSE(run.timed_out) << run.out << run.err;
  ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;

  for (char const* line : {
           "first statement\n",
           R"(methods [["ready"],["pick","pickImages"],["getItem","removeItem","setItem"],["echo","emitFromThread"]])" "\n",
           "unknown null undefined\n",
           "same true\n",
           "format cart has 3 items, {\"a\":1}%  extra 2\n",
           "promise true\n",
           "ready null\n",
           R"(echo {"a":[1,2.5,"ü☃ \"quoted\"",true,null],"b":{"c":-7}})" "\n",
           R"(rejected true EUNSPECIFIED "Class not registered: Windows.Storage.Pickers.FileOpenPicker; looked in:)",
           "lone \"a\uFFFDb\" {\"s\":\"c\uFFFDd\"}\n",
           "many 5000\n",
           R"(plain [0,1.5,-4503599627370496,false,null,""])" "\n",
           R"(sync {"a":"ü☃","b":[1,null]})" "\n",
           "sync rejected EUNSPECIFIED\n",
           "forged 403\n",
           "long string true\n",
           "long object true\n",
           "oversize string EUNSPECIFIED The call is larger than the bridge's limit of 64 MiB and was not sent\n",
           "oversize object EUNSPECIFIED The call is larger than the bridge's limit of 64 MiB and was not sent\n",
           "oversize utf8 EUNSPECIFIED The call is larger than the bridge's limit of 64 MiB and was not sent\n",
           R"(event ping [{"n":1},"native"])" "\n",
           "runApplication tavrone true {}\n",
       }) {
    EXPECT_NE(run.out.find(line), std::string::npos) << "missing: " << line << "stdout:\n" << run.out;
  }
  EXPECT_NE(run.err.find("Uncaught Error: deliberate"), std::string::npos) << run.err;
  // The application's data folder holds the store's items only: the web view
  // keeps nothing on disk, there or anywhere else of the user's.
  EXPECT_FALSE(fs::exists(root_ / "data" / "tavrone"));
  EXPECT_FALSE(fs::exists(root_ / "cache" / "tavrone"));
}

// What a script in the page can reach of the user's files and of the web:
// its own origin, read-only, and nothing else.
constexpr char kSealedOriginBundle[] = R"js(
const out = (line) => console.log(line);
const attempt = async (name, run) => {
  try { out(name + ' ' + await run()); } catch (e) { out(name + ' failed'); }
};
const fetchText = async (url) => {
  const response = await fetch(url);
  return response.status + ':' + (await response.text()).slice(0, 40).trim();
};
const xhr = (url) => new Promise((resolve, reject) => {
  const request = new XMLHttpRequest();
  request.onload = () => resolve(request.status + ':' + request.responseText.slice(0, 40));
  request.onerror = () => reject(new Error('xhr'));
  try { request.open('GET', url); request.send(); } catch (e) { reject(e); }
});
(async () => {
  out('protocol ' + location.protocol + ' origin ' + location.origin);
  await attempt('fetch passwd', () => fetchText('file:///etc/passwd'));
  await attempt('xhr passwd', () => xhr('file:///etc/passwd'));
  await attempt('fetch key', () => fetchText('KEY_URL'));
  await attempt('xhr key', () => xhr('KEY_URL'));
  for (const path of ['/../outside.txt', '/%2E%2E/outside.txt', '/..%2Foutside.txt',
                      '/sub/..%2F..%2Foutside.txt', '/out-link', '/sub/%2E%2E/%2E%2E/outside.txt']) {
    await attempt('dotdot ' + path, () => fetchText(path));
  }
  await attempt('own', () => fetchText('/sub/hello.txt'));
  await attempt('missing', () => fetchText('/missing.txt'));
  history.replaceState({ step: 1 }, '', '/replaced?x=1');
  out('replaced ' + location.pathname + location.search + ' ' + JSON.stringify(history.state));
  out('ready after replace ' + JSON.stringify(await __turboModuleProxy('TavProtocol').ready()));
  const visits = Number(localStorage.getItem('visits') ?? 0);
  localStorage.setItem('visits', String(visits + 1));
  out('visits ' + visits);
  setTimeout(() => window.close(), 1500);
})();
)js";

TEST_F(ReactHostEndToEnd, ThePageIsASealedOriginOfItsOwnAndItsStorageLasts) {
  tavrone::test::DefaultHandlerRecorder desktop(root_ / "desktop");
  environment_ = desktop.Environment();
  fs::path key = root_ / "desktop" / "config" / "tavrone" / "master-key";
  WriteFile(key, "key-secret");
  WriteFile(root_ / "outside.txt", "outside-secret");
  WriteFile(layout_ / "outside.txt", "outside-secret");
  WriteFile(layout_ / "Bundle" / "sub" / "hello.txt", "hello");
  fs::create_symlink(root_ / "outside.txt", layout_ / "Bundle" / "out-link");
  std::string bundle = kSealedOriginBundle;
  ReplaceAll(bundle, "KEY_URL", "file://" + key.string());
  WriteBundle(bundle);

  for (int run = 0; run < 2; ++run) {
    Outcome outcome = Start(60s);
    ASSERT_FALSE(outcome.timed_out) << outcome.out << outcome.err;
    EXPECT_EQ(outcome.out.find("secret"), std::string::npos) << outcome.out;
    for (std::string line : std::vector<std::string>{
             "protocol tavrone-app: origin tavrone-app://app\n",
             "fetch passwd failed\n",
             "xhr passwd failed\n",
             "fetch key failed\n",
             "xhr key failed\n",
             "own 200:hello\n",
             "missing 404:Not found: /missing.txt\n",
             "replaced /replaced?x=1 {\"step\":1}\n",
             "ready after replace null\n",
             "visits " + std::to_string(run) + "\n",
         }) {
      EXPECT_NE(outcome.out.find(line), std::string::npos) << "missing: " << line << "stdout:\n" << outcome.out;
    }
    size_t dotdot = 0;
    for (size_t at = outcome.out.find("dotdot "); at != std::string::npos; at = outcome.out.find("dotdot ", at + 1)) {
      ++dotdot;
    }
    EXPECT_EQ(dotdot, 6u) << outcome.out;
  }
  // The page's storage is in a folder of its own, the user's alone; the
  // store's item folder and the cache folder of that name stay untouched.
  struct stat status {};
  ASSERT_EQ(stat((root_ / "data" / "tavrone-web").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((root_ / "cache" / "tavrone-web").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  EXPECT_FALSE(fs::exists(root_ / "data" / "tavrone"));
  EXPECT_FALSE(fs::exists(root_ / "cache" / "tavrone"));
}

// The page's storage when the data home is a shared, sticky folder (like
// /tmp) where another user got first. The page keeps what it stores in a
// folder of the user's own or in memory for the run, never in one of the
// other user's, never reads theirs, and the application always starts.
constexpr char kStorageBundle[] = R"js(
(async () => {
  console.log('found ' + localStorage.getItem('token'));
  localStorage.setItem('token', 'ours');
  console.log('stored');
  // Meanwhile the other user may swap what they planted.
  await new Promise((resolve) => setTimeout(resolve, 1500));
  localStorage.setItem('later', 'ours too');
  console.log('read ' + localStorage.getItem('token'));
  setTimeout(() => window.close(), 300);
})();
)js";

TEST_F(ReactHostEndToEnd, WebStoragePlantedByAnotherUserIsNeverUsed) {
  TAVRONE_REQUIRE_OTHER_USER(other);
  WriteBundle(kStorageBundle);
  fs::path shared = root_ / "shared", theirs = shared / "theirs", mine = root_ / "mine";
  auto quoted = [](fs::path const& path) { return "'" + path.string() + "'"; };
  struct Case {
    char const* name;
    std::string plant;  // run by the other user in the shared folder
    std::string swap;   // run by them once the page has stored, or empty
    fs::path data_home;
    std::string refused;  // what stderr names
  } const cases[] = {
      // The user's folder must not be narrowed through the link either.
      {"a link to a folder of the user's, swapped for theirs after start-up",
       "mkdir -m 777 theirs && ln -s " + quoted(mine) + " tavrone-web",
       "ln -sfn theirs tavrone-web", shared,
       (shared / "tavrone-web").string() + " is not a folder"},
      {"a folder of theirs open to all", "mkdir -m 777 theirs tavrone-web", "", shared,
       (shared / "tavrone-web").string() + " belongs to another user"},
      {"a data home of theirs, where they could later move the user's folder away",
       "mkdir -m 777 theirs data", "", shared / "data",
       (shared / "data").string() + " belongs to another user"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(shared);
    fs::remove_all(mine);
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    fs::create_directories(mine);
    fs::permissions(mine, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    ASSERT_EQ(other.Shell("cd " + quoted(shared) + " && " + c.plant), 0);
    environment_["XDG_DATA_HOME"] = c.data_home.string();

    bool swapped = c.swap.empty();
    Outcome run = Start(60s, [&](pid_t, Outcome&) {
      for (int i = 0; i < 600 && !swapped; ++i) {
        if (ReadFile(root_ / "stdout").find("stored\n") != std::string::npos) {
          swapped = other.Shell("cd " + quoted(shared) + " && " + c.swap) == 0;
        }
        std::this_thread::sleep_for(20ms);
      }
    });
    ASSERT_FALSE(run.timed_out) << run.out << run.err;
    ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;
    EXPECT_TRUE(swapped);
    // Storage works for the run, starting empty: nothing of theirs is read.
    EXPECT_NE(run.out.find("found null\nstored\nread ours\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(c.refused), std::string::npos) << run.err;
    auto told = [&](std::string const& text) {
      size_t count = 0;
      for (size_t at = run.err.find(text); at != std::string::npos; at = run.err.find(text, at + 1))
        ++count;
      return count;
    };
    EXPECT_EQ(told("kept in memory for this run only"), 1u) << run.err;
    // Nothing went into their folder or the user's, and the user's kept its
    // mode.
    EXPECT_TRUE(fs::is_empty(theirs));
    EXPECT_TRUE(fs::is_empty(mine));
    EXPECT_EQ(fs::status(mine).permissions() & fs::perms::mask, fs::perms(0755));
  }
}

// Every way of taking the top-level document elsewhere leaves the page in
// place; web and mail addresses reach the desktop's default handler. A new
// window needs a user's click (the page may not open one on its own): the
// page covers itself with what is to be clicked and says so, and the test
// clicks.
constexpr char kNavigationBundle[] = R"js(
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const clicked = (name, element) => new Promise((resolve) => {
  element.style.cssText = 'position:fixed;inset:0;z-index:9;display:block;background:#fff';
  element.textContent = name;
  element.addEventListener('click', () => {
    console.log('clicked ' + name);
    setTimeout(() => { element.remove(); resolve(); }, 0);
  });
  document.body.appendChild(element);
  console.log('click ' + name);
});
const link = (href, target) => {
  const a = document.createElement('a');
  a.href = href;
  a.target = target;
  return a;
};
const steps = [
  ['http', async () => { location.href = 'ORIGIN/top'; }],
  ['file', async () => { location.href = 'file:///etc/passwd'; }],
  ['data', async () => { location.href = 'data:text/html,<p>elsewhere</p>'; }],
  ['unknown', async () => { location.href = 'gopher://example.org/'; }],
  ['mail', async () => { const a = link('mailto:someone@example.org', '_top'); document.body.appendChild(a); a.click(); }],
  ['open', async () => {
    const button = document.createElement('button');
    button.onclick = () => window.open('ORIGIN/new-window');
    await clicked('open', button);
  }],
  ['blank', () => clicked('blank', link('ORIGIN/blank-target', '_blank'))],
];
(async () => {
  for (const [name, step] of steps) {
    try { await step(); } catch (e) { console.log(name + ' threw ' + e); }
    await pause(1200);
    console.log('after ' + name + ' ' + location.href);
  }
  window.close();
})();
)js";

TEST_F(ReactHostEndToEnd, TopLevelNavigationLeavesThePageInPlace) {
  tavrone::test::DefaultHandlerRecorder desktop(root_ / "desktop");
  environment_ = desktop.Environment();
  LocalWebServer server({});
  std::string bundle = kNavigationBundle;
  ReplaceAll(bundle, "ORIGIN", server.Origin());
  WriteBundle(bundle);

  Outcome run = Start(90s, [&](pid_t child, Outcome&) {
    std::vector<std::string> done;
    for (int i = 0; i < 1200 && done.size() < 2; ++i) {
      std::this_thread::sleep_for(50ms);
      std::string out = ReadFile(root_ / "stdout");
      for (char const* name : {"open", "blank"}) {
        if (out.find(std::string("click ") + name + "\n") == std::string::npos ||
            std::find(done.begin(), done.end(), name) != done.end()) {
          continue;
        }
        // Until the page has seen it: the first click on a window that has
        // never had one may only give it focus.
        for (int attempt = 0; attempt < 10; ++attempt) {
          std::this_thread::sleep_for(300ms);
          if (ReadFile(root_ / "stdout").find(std::string("clicked ") + name) != std::string::npos) break;
          CommandOutput("xdotool search --onlyvisible --pid " + std::to_string(child) +
                        " --name '^tavrone$' mousemove --window %1 400 300 click 1");
        }
        done.push_back(name);
      }
    }
  });
  ASSERT_FALSE(run.timed_out) << run.out << run.err;
  for (char const* step : {"http", "file", "data", "unknown", "mail", "open", "blank"}) {
    std::string line = std::string("after ") + step + " tavrone-app://app/\n";
    EXPECT_NE(run.out.find(line), std::string::npos) << "missing: " << line << "stdout:\n" << run.out;
  }
  // The handler runs as a process of its own; give it a moment.
  std::string opened;
  for (int i = 0; i < 100; ++i) {
    opened = desktop.Opened();
    if (opened.find("blank-target") != std::string::npos) break;
    std::this_thread::sleep_for(50ms);
  }
  for (std::string uri : std::vector<std::string>{server.Origin() + "/top", server.Origin() + "/new-window",
                                                  server.Origin() + "/blank-target",
                                                  std::string("mailto:someone@example.org")}) {
    EXPECT_NE(opened.find(uri + "\n"), std::string::npos) << "not opened: " << uri << "\nopened:\n" << opened
                                                           << "stderr:\n" << run.err;
  }
  EXPECT_EQ(opened.find("file:"), std::string::npos) << opened;
  EXPECT_EQ(opened.find("data:"), std::string::npos) << opened;
  EXPECT_EQ(opened.find("gopher:"), std::string::npos) << opened;
  EXPECT_NE(run.err.find("Refused to open: gopher://example.org/"), std::string::npos) << run.err;
  // Nothing of the page elsewhere was ever shown: its answer was dropped.
}

// Documents that are not the app's page, taken to the top level: a blank
// one (no response for the policy to see) and other files of the app's own
// origin. Each time the app's page is what runs next; the page counts its
// starts in sessionStorage, which outlives its reloads.
constexpr char kTopLevelBundle[] = R"js(
const targets = ['about:blank', 'about:srcdoc', '/index.windows.bundle', '/no-such-page'];
const step = Number(sessionStorage.getItem('step') || '0');
console.log('start ' + step + ' ' + location.href);
if (step < targets.length) {
  sessionStorage.setItem('step', String(step + 1));
  location.href = targets[step];
  // Refused before it left: the page goes on itself.
  setTimeout(() => { console.log('stayed ' + step + ' ' + location.href); location.reload(); }, 1500);
} else {
  window.close();
}
)js";

TEST_F(ReactHostEndToEnd, OnlyTheAppsPageIsTheTopLevelDocument) {
  WriteBundle(kTopLevelBundle);
  Outcome run = Start(90s);
  ASSERT_FALSE(run.timed_out) << run.out << run.err;
  EXPECT_NE(run.out.find("start 4 tavrone-app://app/\n"), std::string::npos) << run.out << run.err;
  EXPECT_EQ(run.out.find("start 1 about:"), std::string::npos) << run.out;
  for (char const* uri : {"about:blank", "tavrone-app://app/index.windows.bundle", "tavrone-app://app/no-such-page"}) {
    EXPECT_NE(run.err.find(std::string("Refused as the application's page: ") + uri + "\n"), std::string::npos)
        << uri << "\nstderr:\n" << run.err;
  }
}

// What a frame runs (or would run) to reach the modules: raw messages with
// guessed secrets, and the host page's globals through its parent.
constexpr char kAttack[] = R"js(
(function () {
  var tried = 0;
  try {
    var handler = window.webkit.messageHandlers.tavrone;
    ['', 'guess', '0000000000000000000000000000000000000000000000000000000000000000'].forEach(function (s) {
      handler.postMessage([s, 'init', 'TavStore']).catch(function () {});
      handler.postMessage([s, 'call', 'TavStore', 'setItem', '["pwned-NAME","x"]']).catch(function () {});
      handler.postMessage([s, 'close']).catch(function () {});
      // The same as one JSON text, the form short messages take.
      handler.postMessage(JSON.stringify([s, 'call', 'TavStore', 'setItem', null, ['pwned-NAME-text', 'x']]))
          .catch(function () {});
      handler.postMessage(JSON.stringify([s, 'close', null, null])).catch(function () {});
      tried++;
    });
  } catch (e) {}
  try { parent.__turboModuleProxy('TavStore').setItem('pwned-NAME-parent', 'x'); } catch (e) {}
  try { top.nativeModuleProxy.TavStore.setItem('pwned-NAME-top', 'x'); } catch (e) {}
  parent.postMessage({ attempted: 'NAME', tried: tried }, '*');
})();
)js";

constexpr char kFramesBundle[] = R"js(
const frames = [];
const attempted = new Set();
addEventListener('message', (event) => {
  if (event.data && event.data.attempted) attempted.add(event.data.attempted + ' ' + event.data.tried);
});
function attack(name) { return ATTACK.split('NAME').join(name); }
function frame(attributes) {
  const element = document.createElement('iframe');
  for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, value);
  document.body.appendChild(element);
  frames.push(element);
}
const script = (name) => '<script>' + attack(name) + '</scr' + 'ipt>';
frame({ srcdoc: script('srcdoc') });
frame({ srcdoc: script('srcdoc-sandboxed'), sandbox: 'allow-scripts' });
frame({ src: 'data:text/html,' + encodeURIComponent(script('data')) });
frame({ src: 'data:text/html,' + encodeURIComponent(script('data-sandboxed')), sandbox: 'allow-scripts' });
frame({ src: 'ORIGIN/frame' });
frame({ src: 'ORIGIN/frame', sandbox: 'allow-scripts allow-same-origin' });
(async () => {
  await new Promise((resolve) => setTimeout(resolve, 4000));
  console.log('attempted ' + [...attempted].sort().join(', '));
  const store = __turboModuleProxy('TavStore');
  const found = [];
  for (const name of ['srcdoc', 'srcdoc-sandboxed', 'data', 'data-sandboxed', 'http']) {
    for (const suffix of ['', '-text', '-parent', '-top']) {
      try {
        if (await store.getItem('pwned-' + name + suffix) !== null) found.push(name + suffix);
      } catch (e) {
        // Not there: getItem of a missing key may reject.
      }
    }
  }
  console.log('found [' + found.join(', ') + ']');
  window.close();
})();
)js";

TEST_F(ReactHostEndToEnd, NoFrameGetsAModuleCallThrough) {
  std::string attack = kAttack;
  std::string http_frame = "<!DOCTYPE html><script>" + attack + "</script>";
  ReplaceAll(http_frame, "NAME", "http");
  LocalWebServer server({{"/frame", http_frame}});
  std::string bundle = kFramesBundle;
  ReplaceAll(bundle, "ORIGIN", server.Origin());
  std::string quoted;
  for (char c : attack) {
    if (c == '\\' || c == '\'') quoted.push_back('\\');
    quoted += c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  ReplaceAll(bundle, "ATTACK", "'" + quoted + "'");
  WriteBundle(bundle);

  Outcome run = Start(90s);
  ASSERT_FALSE(run.timed_out) << run.out << run.err;
  // Frames that could run script did try, and the window's close was not
  // among what got through.
  EXPECT_NE(run.out.find("http 3"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("found []\n"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("A message from outside the application's page was dropped"), std::string::npos)
      << run.err;
  // No item file was written by anyone.
  if (fs::exists(root_ / "data" / "tavrone")) {
    EXPECT_TRUE(fs::is_empty(root_ / "data" / "tavrone"));
  }
}

TEST_F(ReactHostEndToEnd, ABundleWithoutAnApplicationJustRunsAndClosingEndsTheProcess) {
  WriteBundle("console.log('plain'); window.close();");
  Outcome run = Start(60s);
  ASSERT_FALSE(run.timed_out);
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(run.out, "plain\n");
  // Closing destroys the window and its view before the host lets go of
  // them; nothing may be done to them after that.
  EXPECT_EQ(run.err.find("GLib-GObject"), std::string::npos) << run.err;
}

TEST_F(ReactHostEndToEnd, AMissingBundleIsShownAndReportedAndTheWindowStays) {
  fs::path expected = layout_ / "Bundle" / "index.windows.bundle";
  bool reported = false, alive = false;
  std::string colours, geometry;
  Outcome run = Start(60s, [&](pid_t child, Outcome&) {
    for (int i = 0; i < 300 && !reported; ++i) {
      reported = StderrSoFar().find("Cannot load the script bundle " + expected.string()) != std::string::npos;
      std::this_thread::sleep_for(50ms);
    }
    // The error page has text on it: far more than the few colours of an
    // empty page. Give the page time to paint.
    fs::path shot = root_ / "missing-bundle.png";
    colours = ColoursOnceTextShows(shot);
    geometry = CommandOutput("xdotool search --onlyvisible --pid " + std::to_string(child) +
                             " --name '^tavrone$' getwindowgeometry");
    if (char const* keep = std::getenv("TAVRONE_KEEP_SCREENSHOT")) fs::copy_file(shot, keep, fs::copy_options::overwrite_existing);
    alive = waitpid(child, nullptr, WNOHANG) == 0;
    kill(child, SIGTERM);
  });
  EXPECT_TRUE(reported) << run.err;
  EXPECT_TRUE(alive) << "the process must stay until its window is closed";
  ASSERT_FALSE(colours.empty()) << "no screenshot";
  EXPECT_GT(std::stoi(colours), 50) << "the window shows no error text";
  EXPECT_NE(geometry.find("Geometry: 1280x860"), std::string::npos)
      << "no window titled tavrone at 1280x860: " << geometry;
}

// The page's web process ends under a running app (a crash, the kernel's
// out-of-memory killer): the app starts again in its window, once; ending
// again soon after, it is not started a third time and the window says why.
TEST_F(ReactHostEndToEnd, APageWhoseProcessEndsStartsAgainOnceAndThenSaysWhy) {
  WriteBundle("document.getElementById('root').textContent = 'up'; console.log('up');");
  auto page_process = [](pid_t app) -> pid_t {
    for (pid_t pid : tavrone::testing::DescendantsOf(app)) {
      if (tavrone::testing::CommandName(pid) == "WebKitWebProces") return pid;
    }
    return 0;
  };
  auto count_up = [&] {
    std::istringstream out(ReadFile(root_ / "stdout"));
    int ups = 0;
    for (std::string line; std::getline(out, line);) ups += line == "up";
    return ups;
  };
  std::string after_first, colours;
  bool alive = false;
  Outcome run = Start(90s, [&](pid_t child, Outcome&) {
    auto wait_for = [](auto done) { return tavrone::testing::WaitUntil(done, 30s, 50ms); };
    if (!wait_for([&] { return count_up() == 1 && page_process(child) != 0; })) return;
    pid_t first = page_process(child);
    kill(first, SIGKILL);
    if (!wait_for([&] { return count_up() == 2; })) return;
    after_first = StderrSoFar();
    pid_t second = 0;
    wait_for([&] {
      second = page_process(child);
      return second != 0 && second != first;
    });
    if (second == 0 || second == first) return;
    kill(second, SIGKILL);
    wait_for([&] { return StderrSoFar().find("not started a third time") != std::string::npos; });
    colours = ColoursOnceTextShows(root_ / "stopped.png");
    alive = waitpid(child, nullptr, WNOHANG) == 0;
    kill(child, SIGTERM);
  });
  EXPECT_NE(after_first.find("The page's process ended: it crashed. The application starts again."),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.out, "up\nup\n") << "the app ran again once, and not a third time";
  EXPECT_NE(run.err.find("The page's process ended again: it crashed. The application is not "
                         "started a third time."),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(alive) << "the window stays, saying why, until it is closed";
  ASSERT_FALSE(colours.empty()) << "no screenshot";
  EXPECT_GT(std::stoi(colours), 50) << "the window shows no error text";
}

// Says it is up, and keeps Ctrl+W for itself when told to (the page
// handled the key, so the window must not close).
constexpr char kWindowBundle[] = R"js(
const keep = KEEP_CTRL_W;
addEventListener('keydown', (event) => {
  if (keep && event.ctrlKey && event.key === 'w') {
    event.preventDefault();
    console.log('page kept ctrl+w');
  }
});
document.getElementById('root').textContent = 'window up';
console.log('window up');
)js";

// A run of the window for one step: what X says of it once it is up
// (xdotool and xprop output), and how the run ended.
struct WindowRun {
  Outcome outcome;
  std::string geometry, hints, wm_state;
};

TEST_F(ReactHostEndToEnd, TheWindowKeepsItsSizeWithinItsLimitsAndCtrlQOrWClosesIt) {
  fs::path state_file = root_ / "state" / "tavrone" / "window-state";
  environment_["XDG_STATE_HOME"] = (root_ / "state").string();
  auto run_window = [&](bool keep_ctrl_w, std::function<void(std::string const& window)> act) {
    std::string bundle = kWindowBundle;
    ReplaceAll(bundle, "KEEP_CTRL_W", keep_ctrl_w ? "true" : "false");
    WriteBundle(bundle);
    WindowRun result;
    result.outcome = Start(90s, [&](pid_t child, Outcome&) {
      std::string window;
      for (int i = 0; i < 600 && window.empty(); ++i) {
        std::this_thread::sleep_for(50ms);
        if (ReadFile(root_ / "stdout").find("window up") == std::string::npos) continue;
        window = CommandOutput("xdotool search --onlyvisible --pid " + std::to_string(child) + " --name '^tavrone$'");
      }
      if (window.empty()) return;
      std::this_thread::sleep_for(500ms);
      result.geometry = CommandOutput("xdotool getwindowgeometry " + window);
      result.hints = CommandOutput("xprop -id " + window + " WM_NORMAL_HINTS");
      result.wm_state = CommandOutput("xprop -id " + window + " _NET_WM_STATE");
      // The page has the keyboard once it was clicked.
      CommandOutput("xdotool windowfocus --sync " + window + " mousemove --window " + window +
                    " 300 300 click 1 sleep 0.3");
      act(window);
    });
    return result;
  };
  auto exited_zero = [](Outcome const& run) {
    return !run.timed_out && WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0;
  };
  auto saved = [&] { return tavrone::testing::ReadFile(state_file); };

  // A first run: the application's size, a minimum a window manager is told
  // of; the user's size is kept when Ctrl+Q ends the run.
  WindowRun first = run_window(false, [](std::string const& window) {
    CommandOutput("xdotool windowsize --sync " + window + " 900 650 sleep 0.5 key ctrl+q");
  });
  ASSERT_TRUE(exited_zero(first.outcome)) << first.outcome.out << first.outcome.err;
  EXPECT_NE(first.geometry.find("Geometry: 1280x860"), std::string::npos) << first.geometry;
  EXPECT_NE(first.hints.find("program specified minimum size: 560 by 400"), std::string::npos) << first.hints;
  EXPECT_EQ(saved(), "[Window]\nwidth=900\nheight=650\nmaximized=false\n");

  // It opens at that size, and Ctrl+W closes it.
  WindowRun second = run_window(false, [](std::string const&) { CommandOutput("xdotool key ctrl+w"); });
  ASSERT_TRUE(exited_zero(second.outcome)) << second.outcome.out << second.outcome.err;
  EXPECT_NE(second.geometry.find("Geometry: 900x650"), std::string::npos) << second.geometry;
  EXPECT_EQ(saved(), "[Window]\nwidth=900\nheight=650\nmaximized=false\n");

  // Closed maximized, it opens maximized (asked of the window manager before
  // it is shown) and keeps the user's size for when it is unmaximized. A
  // page that takes Ctrl+W for itself keeps the window.
  tavrone::testing::WriteFile(state_file, "[Window]\nwidth=900\nheight=650\nmaximized=true\n");
  bool third_alive = false;
  WindowRun third = run_window(true, [&](std::string const& window) {
    CommandOutput("xdotool key ctrl+w");
    for (int i = 0; i < 100 && ReadFile(root_ / "stdout").find("page kept") == std::string::npos; ++i) {
      std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(500ms);
    third_alive = CommandOutput("xdotool getwindowname " + window) == "tavrone";
    CommandOutput("xdotool key ctrl+q");
  });
  EXPECT_TRUE(exited_zero(third.outcome)) << third.outcome.err;
  EXPECT_TRUE(third_alive) << "the window closed on a key the page kept";
  EXPECT_NE(third.outcome.out.find("page kept ctrl+w"), std::string::npos) << third.outcome.out;
  EXPECT_NE(third.wm_state.find("_NET_WM_STATE_MAXIMIZED_VERT, _NET_WM_STATE_MAXIMIZED_HORZ"), std::string::npos)
      << "not opened maximized: " << third.wm_state;
  EXPECT_EQ(saved(), "[Window]\nwidth=900\nheight=650\nmaximized=true\n");

  // A state that is not one, or one smaller than the minimum: the window
  // still opens, at a size that works.
  struct Case {
    char const* name;
    char const* text;
    char const* geometry;
    bool noted;
  } const cases[] = {
      {"damaged", "[Window]\nwidth=9", "Geometry: 1280x860", true},
      {"not text", "\x7f" "ELF\x02\x01", "Geometry: 1280x860", true},
      {"too small", "[Window]\nwidth=100\nheight=80\nmaximized=false\n", "Geometry: 560x400", false},
  };
  for (Case const& c : cases) {
    tavrone::testing::WriteFile(state_file, c.text);
    WindowRun run = run_window(false, [](std::string const&) {
      CommandOutput("xdotool key ctrl+q");
    });
    EXPECT_TRUE(exited_zero(run.outcome)) << c.name << run.outcome.err;
    EXPECT_NE(run.geometry.find(c.geometry), std::string::npos) << c.name << ": " << run.geometry;
    EXPECT_EQ(run.outcome.err.find("ignoring the saved window state") != std::string::npos, c.noted)
        << c.name << ": " << run.outcome.err;
    EXPECT_TRUE(saved().starts_with("[Window]\nwidth=")) << c.name << ": " << saved();
  }
}

TEST_F(ReactHostEndToEnd, WithoutTheWebViewPackageStartUpFailsBeforeAnyWindow) {
  WriteBundle("console.log('must not run');");
  fs::remove(layout_ / "ReactNativeWebView.so");
  Outcome run = Start(30s);
  ASSERT_FALSE(run.timed_out);
  EXPECT_FALSE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
  EXPECT_NE(run.err.find("ReactNativeWebView.ReactPackageProvider"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

}  // namespace

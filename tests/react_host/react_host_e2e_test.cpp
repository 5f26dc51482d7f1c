// The real executable in a copy of the build layout (the executable, every
// platform library beside it, the Bundle folder), run on an X display with
// plain-script bundles that print what they see. The react-native-webview
// library is replaced by a test one that also offers the module "TavTest".
// Without a display, the test starts its own Xvfb.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadFile(fs::path const& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(fs::path const& path, std::string const& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The command's standard output, or "" when it failed.
std::string CommandOutput(std::string const& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
    if (pclose(pipe) != 0) text.clear();
  }
  return text;
}

// A private Xvfb for the tests when there is no display to use.
class Display : public ::testing::Environment {
 public:
  void SetUp() override {
    char const* display = std::getenv("DISPLAY");
    if (display && *display && std::system("xdpyinfo >/dev/null 2>&1") == 0) return;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    server_ = fork();
    ASSERT_GE(server_, 0);
    if (server_ == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    setenv("DISPLAY", (":" + number).c_str(), 1);
  }
  void TearDown() override {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
  }

 private:
  pid_t server_ = -1;
};

::testing::Environment* const g_display = ::testing::AddGlobalTestEnvironment(new Display);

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
    fs::create_directories(layout_);
    fs::path executable(TAVRONE_EXECUTABLE);
    fs::copy_file(executable, layout_ / "tavrone");
    for (auto const& entry : fs::directory_iterator(executable.parent_path())) {
      // Without the picker library "pick" fails at once instead of waiting
      // for a user, which gives the contract test its rejection.
      if (entry.path().extension() == ".so" && entry.path().filename() != "Windows.Storage.Pickers.so") {
        fs::copy_file(entry.path(), layout_ / entry.path().filename());
      }
    }
    fs::copy_file(TEST_WEBVIEW_LIBRARY, layout_ / "ReactNativeWebView.so", fs::copy_options::overwrite_existing);
  }
  void TearDown() override { fs::remove_all(root_); }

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

  fs::path root_, layout_;
};

// Prints one line per fact, then closes the window once every promise has
// settled, the event has arrived and the application has been started.
constexpr char kContractBundle[] = R"js(
console.log('first statement');
const names = ['TavProtocol', 'TavImagePicker', 'TavStore', 'TavTest'];
console.log('methods ' + JSON.stringify(names.map((n) => Object.keys(__turboModuleProxy(n)))));
console.log('unknown ' + __turboModuleProxy('Nope') + ' ' + nativeModuleProxy.Nope);
console.log('same ' + names.every((n) => nativeModuleProxy[n] === __turboModuleProxy(n)));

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
           R"(methods [["ready"],["pick"],["getItem","removeItem","setItem"],["echo","emitFromThread"]])" "\n",
           "unknown null undefined\n",
           "same true\n",
           "promise true\n",
           "ready null\n",
           R"(echo {"a":[1,2.5,"ü☃ \"quoted\"",true,null],"b":{"c":-7}})" "\n",
           R"(rejected true EUNSPECIFIED "Class not registered: Windows.Storage.Pickers.FileOpenPicker; looked in:)",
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

TEST_F(ReactHostEndToEnd, ABundleWithoutAnApplicationJustRunsAndClosingEndsTheProcess) {
  WriteBundle("console.log('plain'); window.close();");
  Outcome run = Start(60s);
  ASSERT_FALSE(run.timed_out);
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(run.out, "plain\n");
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
    for (int i = 0; i < 40; ++i) {
      std::this_thread::sleep_for(250ms);
      colours = CommandOutput("import -window root '" + shot.string() + "' && convert '" + shot.string() +
                              "' -format %k info:");
      if (!colours.empty() && std::stoi(colours) > 50) break;
    }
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

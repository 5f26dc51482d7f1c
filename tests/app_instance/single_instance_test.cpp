// Single-instance routing across real processes: the probe plays each launch
// with the real platform, each test in a runtime folder of its own.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/app_instance/activation_message.h"
#include "platform/app_instance/instance_channel.h"
#include "tests/app_instance/child_process.h"

namespace {

using namespace std::chrono_literals;
using tavrone::testing::ChildProcess;
using tavrone::testing::ExitedCleanly;
namespace wire = platform::app_lifecycle::wire;
namespace fs = std::filesystem;

// A redirecting launch is over within a second; sanitizer builds start
// processes several times slower, so there the bound only catches a hang.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto kRedirectBound = 10s;
#else
constexpr auto kRedirectBound = 1s;
#endif

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tavrone-instance-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    runtime_ = pattern;
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(runtime_, ignored);
  }

  std::unique_ptr<ChildProcess> Launch(std::vector<std::string> args = {},
                                       std::vector<std::string> env = {}) {
    args.insert(args.begin(), TAVRONE_INSTANCE_PROBE);
    return std::make_unique<ChildProcess>(std::move(args), std::move(env));
  }

  // A launch that must become the main instance.
  std::unique_ptr<ChildProcess> LaunchMain(std::vector<std::string> args = {},
                                           std::vector<std::string> env = {}) {
    auto main = Launch(std::move(args), std::move(env));
    EXPECT_EQ(main->ReadLine(10s), "main");
    return main;
  }

  // A launch that must redirect and exit 0 within the time given.
  void ExpectRedirected(std::vector<std::string> args,
                        std::chrono::milliseconds within = kRedirectBound) {
    auto launch = Launch(std::move(args));
    auto status = launch->Wait(within);
    ASSERT_TRUE(status) << "the redirecting launch did not exit in time";
    EXPECT_TRUE(ExitedCleanly(*status)) << "wait status " << *status;
  }

  std::string SocketPath() const { return runtime_ + "/tavrone-main.socket"; }
  std::string LockPath() const { return runtime_ + "/tavrone-main.lock"; }

  std::string runtime_;
};

TEST_F(SingleInstanceTest, ProtocolLaunchIsDeliveredButTheFirstLaunchsOwnIsNot) {
  auto main = LaunchMain({"tavrone://first/launch"});
  ExpectRedirected({"tavrone://x/y?q=%C3%BC"});
  EXPECT_EQ(main->ReadLine(5s), "activated 4 tavrone://x/y?q=%C3%BC");
  EXPECT_TRUE(main->ReadLinesFor(200ms).empty());
}

TEST_F(SingleInstanceTest, PlainAndFileLaunchesAreRedirected) {
  fs::path file = fs::path(runtime_) / "picture.png";
  std::ofstream(file) << "x";
  struct Case {
    std::vector<std::string> args;
    std::string delivered;
  } const cases[] = {
      {{}, "activated 0"},
      {{"--not-a-file"}, "activated 0"},
      {{file.string()}, "activated 3 " + file.string()},
      {{"--flag", file.string(), "tavrone://wins"}, "activated 4 tavrone://wins"},
  };
  auto main = LaunchMain();
  for (auto const& c : cases) {
    SCOPED_TRACE(c.delivered);
    ExpectRedirected(c.args);
    EXPECT_EQ(main->ReadLine(5s), c.delivered);
  }
}

TEST_F(SingleInstanceTest, TwoProtocolLaunchesAtOnceAreBothDeliveredSideBySide) {
  // Each handler holds on for a second: handled one after the other, the
  // second would only begin once the first has ended.
  auto main = LaunchMain({}, {"PROBE_HANDLER_DELAY_MS=1000"});
  auto a = Launch({"tavrone://one"});
  auto b = Launch({"tavrone://two"});
  auto status_a = a->Wait(10s);
  auto status_b = b->Wait(10s);
  ASSERT_TRUE(status_a && status_b);
  EXPECT_TRUE(ExitedCleanly(*status_a) && ExitedCleanly(*status_b));
  std::vector<std::string> lines = main->ReadLinesFor(500ms);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[0].starts_with("begin 4 ") && lines[1].starts_with("begin 4 "))
      << "the second activation waited for the first: " << lines[1];
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines,
            (std::vector<std::string>{"activated 4 tavrone://one", "activated 4 tavrone://two",
                                      "begin 4 tavrone://one", "begin 4 tavrone://two"}));
}

TEST_F(SingleInstanceTest, ManyLaunchesAtOnceMakeExactlyOneMain) {
  constexpr int kLaunches = 8;
  auto start_at = std::chrono::system_clock::now() + 500ms;
  std::string start_env =
      "PROBE_START_AT_NS=" + std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                start_at.time_since_epoch())
                                                .count());
  std::vector<std::unique_ptr<ChildProcess>> launches;
  for (int i = 0; i < kLaunches; ++i) launches.push_back(Launch({}, {start_env}));

  // Every launch but the main one exits; the main one keeps running.
  std::vector<std::optional<int>> statuses(kLaunches);
  auto deadline = std::chrono::steady_clock::now() + 10s;
  int exited = 0;
  while (exited < kLaunches - 1 && std::chrono::steady_clock::now() < deadline) {
    for (int i = 0; i < kLaunches; ++i) {
      if (!statuses[i] && (statuses[i] = launches[i]->Wait(0ms))) ++exited;
    }
    std::this_thread::sleep_for(5ms);
  }
  int mains = 0;
  ChildProcess* main = nullptr;
  for (int i = 0; i < kLaunches; ++i) {
    if (!statuses[i]) {
      ++mains;
      main = launches[i].get();
    } else {
      EXPECT_TRUE(ExitedCleanly(*statuses[i])) << "wait status " << *statuses[i];
    }
  }
  ASSERT_EQ(mains, 1);
  EXPECT_EQ(main->ReadLine(5s), "main");
  for (int i = 0; i < kLaunches - 1; ++i) EXPECT_EQ(main->ReadLine(5s), "activated 0");
}

TEST_F(SingleInstanceTest, KilledMainLeavesNothingThatBlocksTheNextLaunch) {
  {
    auto first = LaunchMain();
    first->Kill(SIGKILL);
    ASSERT_TRUE(first->Wait(5s));
  }
  ASSERT_TRUE(fs::exists(SocketPath()));  // left behind, as a crash leaves it
  auto second = LaunchMain();
  ExpectRedirected({"tavrone://after/crash"});
  EXPECT_EQ(second->ReadLine(5s), "activated 4 tavrone://after/crash");
}

// Connects to the main instance's socket as the test process.
int ConnectTo(std::string const& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string Header(std::uint32_t length) {
  std::string header(wire::kRequestMagic);
  for (int shift = 0; shift < 32; shift += 8) header.push_back(char((length >> shift) & 0xFF));
  return header;
}

std::string Request(std::uint32_t kind, std::string const& text) {
  std::string body;
  for (int shift = 0; shift < 32; shift += 8) body.push_back(char((kind >> shift) & 0xFF));
  return Header(static_cast<std::uint32_t>(body.size() + text.size())) + body + text;
}

TEST_F(SingleInstanceTest, MalformedAndOversizedRequestsAreDroppedAndMainKeepsWorking) {
  struct Case {
    char const* name;
    std::string bytes;
  } const cases[] = {
      {"wrong magic", "XXXX" + Request(4, "tavrone://x").substr(4)},
      {"announced length over the cap", Header(wire::kMaxBodyLength + 1)},
      {"oversized body sent",
       Header(wire::kMaxBodyLength + 1) + std::string(wire::kMaxBodyLength + 1, 'a')},
      {"unknown kind", Request(7, "tavrone://x")},
      {"not an absolute URI", Request(4, "no scheme here")},
      {"relative file path", Request(3, "picture.png")},
      {"launch with text", Request(0, "tavrone://x")},
      {"not UTF-8", Request(4, "tavrone://x/\xff")},
      {"truncated body", Request(4, "tavrone://truncated").substr(0, 15)},
      {"nothing at all", ""},
  };
  auto main = LaunchMain();
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    int fd = ConnectTo(SocketPath());
    ASSERT_GE(fd, 0);
    // The main instance may close while we still write; that is the point.
    (void)::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    char answer[8];
    ssize_t got = ::recv(fd, answer, sizeof(answer), 0);
    EXPECT_LE(got, 0) << "the main instance answered a malformed request";
    ::close(fd);
  }
  EXPECT_TRUE(main->ReadLinesFor(200ms).empty());
  ExpectRedirected({"tavrone://still/working"});
  EXPECT_EQ(main->ReadLine(5s), "activated 4 tavrone://still/working");
}

// Stands in for a main instance: holds the lock and listens, then misbehaves.
class FakeMain {
 public:
  FakeMain(std::string const& lock, std::string const& socket) {
    lock_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_EQ(::flock(lock_, LOCK_EX | LOCK_NB), 0);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(::listen(listener_, 4), 0);
  }
  ~FakeMain() {
    ::close(listener_);
    ::close(lock_);
  }
  // Accepts one connection, reads the request and answers with the bytes
  // (none: closes).
  void AnswerOnce(std::string const& answer) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(fd, 0);
    char buffer[256];
    (void)::recv(fd, buffer, sizeof(buffer), 0);
    if (!answer.empty()) (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(fd);
  }

 private:
  int lock_ = -1;
  int listener_ = -1;
};

TEST_F(SingleInstanceTest, RedirectToAMainThatIsGoneOrAnswersGarbageFails) {
  struct Case {
    char const* name;
    std::string answer;
  } const cases[] = {{"closes without answering", ""}, {"answers garbage", "NOPE"}};
  FakeMain fake(LockPath(), SocketPath());
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto launch = Launch({"tavrone://x"});
    fake.AnswerOnce(c.answer);
    auto status = launch->Wait(5s);
    ASSERT_TRUE(status);
    EXPECT_FALSE(ExitedCleanly(*status)) << "a failed redirect must not look like success";
  }
}

TEST_F(SingleInstanceTest, PeerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a launch as nobody";
  passwd* nobody = ::getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  auto main = LaunchMain();
  // Open the way for nobody up to the socket, so that only the peer check
  // stands between it and the main instance.
  ASSERT_EQ(::chmod(runtime_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(LockPath().c_str(), 0666), 0);
  ASSERT_EQ(::chmod(SocketPath().c_str(), 0777), 0);
  ChildProcess stranger({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                         TAVRONE_INSTANCE_PROBE, "tavrone://from/stranger"});
  auto status = stranger.Wait(5s);
  ASSERT_TRUE(status);
  EXPECT_FALSE(ExitedCleanly(*status));
  EXPECT_TRUE(main->ReadLinesFor(200ms).empty());
  ExpectRedirected({"tavrone://from/us"});
  EXPECT_EQ(main->ReadLine(5s), "activated 4 tavrone://from/us");
}

TEST_F(SingleInstanceTest, FilesLiveInTheRuntimeFolderAndAreClosedToOthers) {
  auto main = LaunchMain();
  struct stat info;
  ASSERT_EQ(::stat(LockPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 077, 0u);
  ASSERT_EQ(::stat(SocketPath().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
}

TEST(RuntimeFolderTest, WithoutXdgRuntimeDirItIsAPrivateFolderInTmp) {
  char const* saved = std::getenv("XDG_RUNTIME_DIR");
  std::string restore = saved ? saved : "";
  ::unsetenv("XDG_RUNTIME_DIR");
  std::string folder = platform::app_lifecycle::channel::RuntimeFolder();
  if (saved) ::setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
  EXPECT_EQ(folder, "/tmp/tavrone-" + std::to_string(::geteuid()));
  struct stat info;
  ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_uid, ::geteuid());
  EXPECT_EQ(info.st_mode & 077, 0u);
}

}  // namespace

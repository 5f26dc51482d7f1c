// Single-instance routing across real processes: the probe plays each launch
// with the real platform, each test in a runtime folder of its own.
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/app_instance/activation_message.h"
#include "platform/app_instance/instance_channel.h"
#include "tests/support/child_process.h"
#include "tests/support/other_user.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wait.h"

namespace {

using namespace std::chrono_literals;
using tavrone::testing::ChildProcess;
using tavrone::testing::ExitedCleanly;
using tavrone::testing::TemporaryFolder;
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
    // Launches carry a desktop's launch token only where a case gives one:
    // a terminal started from a launcher may leave its own in the
    // environment the tests inherit.
    ::unsetenv("DESKTOP_STARTUP_ID");
    ::unsetenv("XDG_ACTIVATION_TOKEN");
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
                        std::chrono::milliseconds within = kRedirectBound,
                        std::vector<std::string> env = {}) {
    auto launch = Launch(std::move(args), std::move(env));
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

// How many sockets the kernel lists under the path: the listener, and every
// connection to it from the moment it is made (queued or accepted) until it
// is closed.
int SocketsAt(std::string const& path) {
  std::ifstream table("/proc/net/unix");
  std::string line;
  int count = 0;
  while (std::getline(table, line)) {
    if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0) {
      ++count;
    }
  }
  return count;
}

int ThreadsOf(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  }
  return -1;
}

TEST_F(SingleInstanceTest, LinksReachTheMainOneAtATimeInTheOrderTheirLaunchesConnected) {
  constexpr int kLinks = 20;
  // Each activation takes a while, so the launches pile up behind it.
  auto main = LaunchMain({}, {"PROBE_HANDLER_DELAY_MS=40"});
  std::vector<std::unique_ptr<ChildProcess>> launches;
  for (int i = 0; i < kLinks; ++i) {
    int before = SocketsAt(SocketPath());
    launches.push_back(Launch({"tavrone://link/" + std::to_string(i)}));
    // The next launch starts once this one has connected (or, should its
    // connection go unseen among others closing, once it is over).
    ChildProcess* launch = launches.back().get();
    ASSERT_TRUE(tavrone::testing::WaitUntil(
        [&] { return SocketsAt(SocketPath()) > before || launch->Wait(0ms); }, 20s));
  }
  for (auto& launch : launches) {
    auto status = launch->Wait(30s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(ExitedCleanly(*status));
  }
  std::vector<std::string> expected;
  for (int i = 0; i < kLinks; ++i) {
    expected.push_back("begin 4 tavrone://link/" + std::to_string(i));
    expected.push_back("activated 4 tavrone://link/" + std::to_string(i));
  }
  std::vector<std::string> lines;
  while (lines.size() < expected.size()) {
    auto line = main->ReadLine(10s);
    if (!line) break;
    lines.push_back(*line);
  }
  // "begin" and "activated" alternate: no activation began before the one
  // before it had ended.
  EXPECT_EQ(lines, expected);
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
      {"a launch token no launch sends",
       // A launch, its token "id\n" (3 bytes).
       std::string("TAV2") + Header(11).substr(4) + std::string("\0\0\0\0\x03\0\0\0id\n", 11)},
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

TEST_F(SingleInstanceTest, ALaunchsTokenReachesTheMainAndOneThatCannotBeATokenStaysBehind) {
  struct Case {
    char const* name;
    std::vector<std::string> args;
    std::string variable;
    std::string delivered;
  } const cases[] = {
      {"an X11 startup id", {}, "DESKTOP_STARTUP_ID=dock-1234-host-tavrone-0_TIME5678",
       "activated 0 token dock-1234-host-tavrone-0_TIME5678"},
      {"a Wayland token with a link", {"tavrone://x"}, "XDG_ACTIVATION_TOKEN=8f14e45f-ceea-467f",
       "activated 4 tavrone://x token 8f14e45f-ceea-467f"},
      {"control characters", {"tavrone://y"}, "DESKTOP_STARTUP_ID=id\x01\nremove: ID=x", "activated 4 tavrone://y"},
      {"10 KB", {}, "DESKTOP_STARTUP_ID=" + std::string(10 * 1024, 'a'), "activated 0"},
  };
  auto main = LaunchMain();
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRedirected(c.args, kRedirectBound, {c.variable});
    EXPECT_EQ(main->ReadLine(5s), c.delivered);
  }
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
  // Accepts one connection, reads the request (short ones, sent at once)
  // and answers with the bytes (none: closes). Returns what it read.
  std::string AnswerOnce(std::string const& answer) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    EXPECT_GE(fd, 0);
    if (fd < 0) return {};
    char buffer[256];
    ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
    if (!answer.empty()) (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(fd);
    return std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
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

TEST_F(SingleInstanceTest, AMainOfAnOlderVersionGetsTheActivationWithoutTheToken) {
  struct Case {
    char const* name;
    std::string answer;
    bool delivered;
  } const cases[] = {
      {"it acknowledges the older format", std::string(wire::kAcknowledgement), true},
      {"it closes that one too", "", false},
  };
  FakeMain older(LockPath(), SocketPath());
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto launch = Launch({"tavrone://x"}, {"DESKTOP_STARTUP_ID=id_TIME1"});
    // It knows no TAV2 and closes unanswered, as it does on any fault.
    std::string first = older.AnswerOnce("");
    EXPECT_EQ(first.substr(0, 4), "TAV2");
    EXPECT_EQ(older.AnswerOnce(c.answer), Request(4, "tavrone://x"));
    auto status = launch->Wait(5s);
    ASSERT_TRUE(status);
    EXPECT_EQ(ExitedCleanly(*status), c.delivered) << "wait status " << *status;
  }
}

// Sends a whole, well-formed request and says whether it was acknowledged.
bool Acknowledged(std::string const& socket, std::string const& url) {
  int fd = ConnectTo(socket);
  if (fd < 0) return false;
  std::string request = Request(4, url);
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  char answer[4];
  ssize_t got = ::recv(fd, answer, sizeof answer, MSG_WAITALL);
  ::close(fd);
  return got == static_cast<ssize_t>(wire::kAcknowledgement.size()) &&
         std::string_view(answer, 4) == wire::kAcknowledgement;
}

TEST_F(SingleInstanceTest, PeerOfAnotherUserIsRefused) {
  TAVRONE_REQUIRE_OTHER_USER(other);
  auto main = LaunchMain();
  // Open the way for the other user up to the socket, so that only the peer
  // check stands between them and the main instance.
  ASSERT_EQ(::chmod(runtime_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(SocketPath().c_str(), 0777), 0);
  std::string socket = SocketPath();
  int answered = other.Run([&] { return Acknowledged(socket, "tavrone://from/stranger") ? 1 : 0; });
  EXPECT_EQ(answered, 0) << "the main instance took a request from another user";
  EXPECT_TRUE(main->ReadLinesFor(200ms).empty());
  ExpectRedirected({"tavrone://from/us"});
  EXPECT_EQ(main->ReadLine(5s), "activated 4 tavrone://from/us");
}

// Another user's process holds our lock's place and listens on our socket's
// path (they reached it somehow; here the test puts it there as root). A
// launch must see who listens before it sends anything.
TEST_F(SingleInstanceTest, ALaunchHandsNothingToAMainInstanceOfAnotherUser) {
  TAVRONE_REQUIRE_OTHER_USER(other);
  TemporaryFolder theirs;
  ASSERT_EQ(::chown(theirs.path().c_str(), other.uid, other.gid), 0);
  auto impostor = std::make_unique<ChildProcess>(
      other.Command({TAVRONE_INSTANCE_PROBE}),
      std::vector<std::string>{"XDG_RUNTIME_DIR=" + theirs.path().string()});
  ASSERT_EQ(impostor->ReadLine(10s), "main");
  ASSERT_EQ(::rename((theirs.path() / "tavrone-main.socket").c_str(), SocketPath().c_str()), 0);
  int lock = ::open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

  for (std::string launcher : {std::string(TAVRONE_INSTANCE_PROBE), std::string(TAVRONE_EXECUTABLE)}) {
    SCOPED_TRACE(launcher);
    ChildProcess launch({launcher, "tavrone://oauth/callback?code=secret"});
    auto status = launch.Wait(10s);
    ASSERT_TRUE(status) << "the launch did not end";
    EXPECT_FALSE(ExitedCleanly(*status)) << "a refused hand-over must not look like success";
  }
  EXPECT_TRUE(impostor->ReadLinesFor(300ms).empty()) << "the other user's process was handed a link";
  ::close(lock);
  impostor->CloseInput();
  impostor->Wait(5s);
}

TEST_F(SingleInstanceTest, TheRealLaunchEndsWithOneLineAndStatusOneWhenRefused) {
  TAVRONE_REQUIRE_OTHER_USER(other);
  TemporaryFolder theirs;
  ASSERT_EQ(::chown(theirs.path().c_str(), other.uid, other.gid), 0);
  ChildProcess impostor(other.Command({TAVRONE_INSTANCE_PROBE}),
                        {"XDG_RUNTIME_DIR=" + theirs.path().string()});
  ASSERT_EQ(impostor.ReadLine(10s), "main");
  ASSERT_EQ(::rename((theirs.path() / "tavrone-main.socket").c_str(), SocketPath().c_str()), 0);
  int lock = ::open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  fs::path errors = fs::path(runtime_) / "stderr";
  std::string command = std::string(TAVRONE_EXECUTABLE) + " tavrone://x 2>" + errors.string();
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::ifstream in(errors);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_TRUE(lines[0].starts_with("tavrone: ")) << lines[0];
  EXPECT_NE(lines[0].find("another user"), std::string::npos) << lines[0];
  ::close(lock);
  impostor.CloseInput();
}

TEST_F(SingleInstanceTest, SilentPeersNeitherKeepOutALaunchNorMultiplyThreads) {
  constexpr int kSilentPeers = 500;
  auto main = LaunchMain();
  int threads_before = ThreadsOf(main->pid());
  std::vector<int> silent;
  for (int i = 0; i < kSilentPeers; ++i) {
    int fd = ConnectTo(SocketPath());
    if (fd >= 0) silent.push_back(fd);
  }
  EXPECT_GT(silent.size(), kSilentPeers * 9u / 10);
  // Within the deadline of the silent peers ahead of it, and some slack.
  ExpectRedirected({"tavrone://despite/them"}, 20s);
  EXPECT_EQ(main->ReadLine(5s), "activated 4 tavrone://despite/them");
  EXPECT_LE(ThreadsOf(main->pid()), threads_before + 1) << "threads grew with the peers";
  for (int fd : silent) ::close(fd);
}

TEST_F(SingleInstanceTest, APeerThatDripsItsRequestIsDroppedAtTheDeadline) {
  auto main = LaunchMain();
  int fd = ConnectTo(SocketPath());
  ASSERT_GE(fd, 0);
  std::string request = Request(4, "tavrone://drip");
  auto start = std::chrono::steady_clock::now();
  bool closed = false;
  // A byte every 400 ms: each read gets something, the whole never comes in
  // time.
  for (char byte : request) {
    if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1) {
      closed = true;
      break;
    }
    pollfd poll_fd{fd, POLLIN, 0};
    if (::poll(&poll_fd, 1, 400) == 1) {
      char answer[4];
      closed = ::recv(fd, answer, sizeof answer, MSG_DONTWAIT) <= 0;
      break;
    }
  }
  auto took = std::chrono::steady_clock::now() - start;
  ::close(fd);
  EXPECT_TRUE(closed) << "the connection outlived its whole request";
  EXPECT_GE(took, 4s);
  EXPECT_LT(took, 9s);
  EXPECT_TRUE(main->ReadLinesFor(200ms).empty());
  ExpectRedirected({"tavrone://after/the/drip"});
  EXPECT_EQ(main->ReadLine(5s), "activated 4 tavrone://after/the/drip");
}

TEST_F(SingleInstanceTest, FilesLiveInTheRuntimeFolderAndAreClosedToOthers) {
  auto main = LaunchMain();
  struct stat info;
  ASSERT_EQ(::stat(LockPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 077, 0u);
  ASSERT_EQ(::stat(SocketPath().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
}

TEST(RuntimeFolderTest, WithoutXdgRuntimeDirItIsAPrivateFolderInTheSharedTemporaryFolder) {
  TemporaryFolder shared;
  fs::permissions(shared.path(), fs::perms::all | fs::perms::sticky_bit);
  tavrone::testing::ScopedEnvironment environment;
  environment.Set("XDG_RUNTIME_DIR", std::nullopt);
  std::string folder = platform::app_lifecycle::channel::RuntimeFolder(shared.path().string());
  EXPECT_EQ(folder, shared.path().string() + "/tavrone-" + std::to_string(::geteuid()));
  struct stat info;
  ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_uid, ::geteuid());
  EXPECT_EQ(info.st_mode & 077, 0u);
}

TEST(RuntimeFolderTest, ARuntimeFolderOthersCanWriteToOrOwnIsPassedOver) {
  TAVRONE_REQUIRE_OTHER_USER(other);
  TemporaryFolder shared, open_to_all, of_another;
  fs::permissions(shared.path(), fs::perms::all | fs::perms::sticky_bit);
  fs::permissions(open_to_all.path(), fs::perms::all | fs::perms::sticky_bit);
  ASSERT_EQ(::chown(of_another.path().c_str(), other.uid, other.gid), 0);
  fs::permissions(of_another.path(), fs::perms::owner_all);
  std::string fallback = shared.path().string() + "/tavrone-" + std::to_string(::geteuid());
  for (auto const& runtime : {open_to_all.path(), of_another.path()}) {
    SCOPED_TRACE(runtime);
    tavrone::testing::ScopedEnvironment environment;
    environment.Set("XDG_RUNTIME_DIR", runtime.string());
    EXPECT_EQ(platform::app_lifecycle::channel::RuntimeFolder(shared.path().string()), fallback);
  }
}

TEST(RuntimeFolderTest, AFallbackTakenByAnotherUserGivesWayToOneInTheCacheFolder) {
  TAVRONE_REQUIRE_OTHER_USER(other);
  struct Case {
    char const* name;
    std::string plant;  // run as the other user in the shared folder; $N is our fallback's name
  } const cases[] = {
      {"a folder of theirs", "mkdir -m 777 \"$N\""},
      {"a link to a folder of theirs", "mkdir -m 777 theirs && ln -s theirs \"$N\""},
      {"a file of theirs", "touch \"$N\""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder shared, cache;
    fs::permissions(shared.path(), fs::perms::all | fs::perms::sticky_bit);
    std::string name = "tavrone-" + std::to_string(::geteuid());
    ASSERT_EQ(other.Shell("cd " + shared.path().string() + " && N=" + name + " && " + c.plant), 0);
    tavrone::testing::ScopedEnvironment environment;
    environment.Set("XDG_RUNTIME_DIR", std::nullopt);
    environment.Set("XDG_CACHE_HOME", cache.path().string());
    EXPECT_EQ(platform::app_lifecycle::channel::RuntimeFolder(shared.path().string()),
              (cache.path() / "tavrone" / "runtime").string());
  }
}

}  // namespace

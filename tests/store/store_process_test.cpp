// TavStore against what happens to real processes and file systems: a writer
// killed at random points, a full disk, a folder it may not write to.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include "tests/support/temporary_folder.h"
#include "tests/support/wait.h"
#include "tests/store/hammer_value.h"
#include "tests/store/store_module.h"

namespace tavrone::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kStoreTool[] = STORE_TOOL_PATH;

std::vector<std::string> Entries(fs::path const& folder) {
  std::vector<std::string> names;
  for (auto const& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(StoreProcess, AWriterKilledAtAnyPointLeavesTheOldOrTheNewValue) {
  constexpr int kRounds = 40;
  // Acknowledged writes to wait for before the kill, and the further delay,
  // are drawn at random so the kill lands in every step of a write.
  constexpr int kMaxAcknowledged = 4;
  constexpr int kMaxDelayMicroseconds = 4000;

  TemporaryDataHome home;
  StoreModule store;
  unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  ASSERT_EQ(store.Call("setItem", {"item", "initial"}), Outcome::Value(nullptr));
  std::string current = "initial";
  int leftovers = 0;

  for (int round = 0; round < kRounds; ++round) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    std::string round_text = std::to_string(round);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::dup2(pipe_fds[1], STDOUT_FILENO);
      ::execl(kStoreTool, kStoreTool, "hammer", "item", round_text.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(pipe_fds[1]);
    FILE* acknowledgements = ::fdopen(pipe_fds[0], "r");
    int wanted = static_cast<int>(random() % kMaxAcknowledged);
    int last = -1;
    char line[256];
    while (last + 1 < wanted && std::fgets(line, sizeof line, acknowledgements)) {
      last = std::atoi(line);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % kMaxDelayMicroseconds));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself";
    while (std::fgets(line, sizeof line, acknowledgements)) {
      ASSERT_TRUE(line[0] >= '0' && line[0] <= '9') << line;
      last = std::atoi(line);
    }
    std::fclose(acknowledgements);

    Outcome outcome = store.Call("getItem", {"item"});
    ASSERT_TRUE(outcome.resolved) << "round " << round << ": " << outcome;
    std::string value = outcome.value.get<std::string>();
    std::string old_value = last >= 0 ? HammerValue(round, last) : current;
    std::string new_value = HammerValue(round, last + 1);
    EXPECT_TRUE(value == old_value || value == new_value)
        << "round " << round << ", last acknowledged " << last << ", read "
        << value.substr(0, 40);
    current = value;
  }
  for (auto const& name : Entries(home.LocalFolder())) leftovers += name != "item.dat";
  // A killed writer may leave its temporary file; it never takes the item's
  // place.
  RecordProperty("temporary_files_left", leftovers);
}

std::string RunTool(std::string const& arguments) {
  FILE* tool = ::popen((std::string(kStoreTool) + " " + arguments).c_str(), "r");
  std::string text;
  char chunk[256];
  while (tool && std::fgets(chunk, sizeof chunk, tool)) text += chunk;
  if (tool) ::pclose(tool);
  return text;
}

TEST(StoreProcess, AKilledWritersTemporaryIsGoneAfterTheNextStart) {
  TemporaryDataHome home;
  {
    StoreModule store;
    ASSERT_EQ(store.Call("setItem", {"item", "kept"}), Outcome::Value(nullptr));
  }
  // A writer killed a while ago, one that may still be writing, and names
  // that only look alike.
  struct Leftover {
    char const* name;
    std::chrono::seconds age;
    bool removed;
  } const leftovers[] = {
      {"item.dat.~0123456789abcdef", std::chrono::minutes(2), true},
      {"other.dat.~fedcba9876543210", std::chrono::hours(30), true},
      {"item.dat.~00112233445566ff", std::chrono::seconds(5), false},
      {"item.dat.~0123456789ABCDEF", std::chrono::minutes(2), false},
      {"item.dat.~0123", std::chrono::minutes(2), false},
      {"notes.txt", std::chrono::hours(30), false},
  };
  auto now = std::chrono::system_clock::now();
  for (auto const& leftover : leftovers) {
    fs::path path = home.LocalFolder() / leftover.name;
    std::ofstream(path) << "partial";
    auto when = std::chrono::system_clock::to_time_t(now - leftover.age);
    timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  // The next process's first call clears them; it sees the item as before.
  EXPECT_EQ(RunTool("get item"), "resolved \"kept\"\n");
  std::vector<std::string> expected = {"item.dat"};
  for (auto const& leftover : leftovers) {
    if (!leftover.removed) expected.push_back(leftover.name);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(home.LocalFolder()), expected);
}

// A process keeps the key it made; the next process reads the key file anew.
TEST(StoreProcess, AnItemOfAnotherMasterKeyIsRefused) {
  TemporaryDataHome home;
  ASSERT_EQ(RunTool("set theme dark"), "resolved null\n");
  fs::path key_file = home.KeyFolder() / "master-key";
  std::string key;
  {
    std::ifstream in(key_file, std::ios::binary);
    key.assign(std::istreambuf_iterator<char>(in), {});
  }
  key[0] ^= 1;
  std::ofstream(key_file, std::ios::binary) << key;
  EXPECT_EQ(RunTool("get theme"), "rejected Key not valid for use in specified state.\n");
}

TEST(StoreProcess, AFullDiskRejectsKeepsTheOldValueAndLeavesNoTemporaryFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  TemporaryDataHome home;
  TemporaryFolder mount_point;
  if (::mount("tmpfs", mount_point.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
              "size=256k,mode=0700") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  struct Unmount {
    fs::path path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{mount_point.path()};
  ::setenv("XDG_DATA_HOME", mount_point.path().c_str(), 1);

  StoreModule store;
  ASSERT_EQ(store.Call("setItem", {"theme", "old"}), Outcome::Value(nullptr));
  {
    int filler = ::open((mount_point.path() / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(filler, 0);
    char block[4096] = {};
    while (::write(filler, block, sizeof block) > 0) {
    }
    EXPECT_EQ(errno, ENOSPC);
    ::close(filler);
  }
  EXPECT_EQ(store.Call("setItem", {"theme", std::string(64 * 1024, 'n')}),
            Outcome::Rejection("No space left on device"));
  EXPECT_EQ(store.Call("getItem", {"theme"}), Outcome::Value("old"));
  EXPECT_EQ(Entries(mount_point.path() / "tavrone"), std::vector<std::string>{"theme.dat"});
}

TEST(StoreProcess, AReadOnlyFolderRejectsWritesWithTheSystemsMessageAndStillReads) {
  if (::geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  passwd const* nobody = ::getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv";
  TemporaryFolder base;
  ASSERT_EQ(::chown(base.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  fs::path data = base.path() / "data";

  auto run = [&](std::string const& arguments) {
    std::string command = "/usr/bin/setpriv --reuid=" + std::to_string(nobody->pw_uid) +
                          " --regid=" + std::to_string(nobody->pw_gid) +
                          " --clear-groups env HOME=" + base.path().string() +
                          " XDG_DATA_HOME=" + data.string() +
                          " XDG_CONFIG_HOME=" + (base.path() / "config").string() + " " +
                          kStoreTool + " " + arguments;
    FILE* output = ::popen(command.c_str(), "r");
    std::string text;
    char chunk[256];
    while (output && std::fgets(chunk, sizeof chunk, output)) text += chunk;
    if (output) ::pclose(output);
    return text;
  };

  ASSERT_EQ(run("set theme dark"), "resolved null\n");
  ASSERT_EQ(::chmod((data / "tavrone").c_str(), 0500), 0);
  EXPECT_EQ(run("set theme light"), "rejected Permission denied\n");
  EXPECT_EQ(run("set other light"), "rejected Permission denied\n");
  EXPECT_EQ(run("get theme"), "resolved \"dark\"\n");
  EXPECT_EQ(run("remove theme"), "rejected Permission denied\n");
  EXPECT_EQ(run("get theme"), "resolved \"dark\"\n");
  EXPECT_EQ(Entries(data / "tavrone"), std::vector<std::string>{"theme.dat"});
  ::chmod((data / "tavrone").c_str(), 0700);
}

}  // namespace
}  // namespace tavrone::testing

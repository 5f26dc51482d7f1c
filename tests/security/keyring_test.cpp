// The store's master key in the desktop's keyring: a real gnome-keyring-daemon
// on a session bus of the test's own, and the store used from separate
// processes (store_tool) as an app would use it.
//
// The bus starts no services on demand, so no unlock prompt can ever show:
// a locked keyring stays locked, as when the user dismisses the prompt.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/command.h"
#include "tests/support/other_user.h"
#include "tests/support/temporary_folder.h"

namespace tavrone::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kStoreTool[] = STORE_TOOL_PATH;
constexpr char kKeyringPassword[] = "test login password";
constexpr char kValue[] = "s3cret-VALUE";
// GLib and libsecret keep their bus connections and types for the life of a
// process on purpose; a sanitizer build's tool would report them as it ends,
// into the answer the tests read.
constexpr char kNoLeakReport[] = "ASAN_OPTIONS=detect_leaks=0";

constexpr char kBusConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

std::string ReadFile(fs::path const& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A session of the test's own: its folders, its bus and, when asked, its
// keyring with an unlocked "login" collection. Everything it started is
// ended with it.
class Session {
 public:
  explicit Session(bool with_keyring = true) {
    fs::create_directories(Data());
    fs::create_directories(Config());
    fs::create_directories(Runtime());
    fs::permissions(Runtime(), fs::perms::owner_all);
    std::ofstream(root_.path() / "bus.conf") << kBusConfig;
    bus_.emplace(std::vector<std::string>{"dbus-daemon", "--nofork", "--print-address=1",
                                          "--config-file=" + (root_.path() / "bus.conf").string()});
    address_ = bus_->ReadLine(std::chrono::seconds(20)).value_or("");
    if (with_keyring) StartKeyring();
  }
  ~Session() {
    for (auto* process : {&keyring_, &bus_}) {
      if (*process) {
        (*process)->Kill(SIGTERM);
        (*process)->Wait(std::chrono::seconds(10));
      }
    }
  }

  fs::path Data() const { return root_.path() / "data"; }
  fs::path Config() const { return root_.path() / "config"; }
  fs::path Runtime() const { return root_.path() / "runtime"; }
  fs::path Items() const { return Data() / "tavrone"; }
  fs::path KeyFolder() const { return Config() / "tavrone"; }
  bool Ready() const { return !address_.empty() && (!keyring_ || keyring_ready_); }

  std::string Environment() const {
    return "XDG_DATA_HOME=" + Quoted(Data()) + " XDG_CONFIG_HOME=" + Quoted(Config()) +
           " XDG_RUNTIME_DIR=" + Quoted(Runtime()) + " DBUS_SESSION_BUS_ADDRESS=" + Quoted(address_) +
           " TAVRONE_KEY_STORE= " + kNoLeakReport;
  }

  // store_tool's answer, on one line, and what it said on stderr after it.
  std::string Tool(std::string const& arguments, std::string const& environment = {}) const {
    return CommandOutput("env " + Environment() + " " + environment + " " + kStoreTool + " " + arguments + " 2>&1");
  }

  // A call on the keyring's bus; its answer.
  std::string Bus(std::string const& method, std::string const& arguments) const {
    return CommandOutput("DBUS_SESSION_BUS_ADDRESS=" + Quoted(address_) +
                         " gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets"
                         " --method org.freedesktop.Secret.Service." + method + " " + arguments);
  }
  void LockKeyring() const { Bus("Lock", "\"['/org/freedesktop/secrets/collection/login']\""); }

  // secret-tool's view of what the keyring keeps for the key folder.
  std::string KeptKey() const {
    return CommandOutput("DBUS_SESSION_BUS_ADDRESS=" + Quoted(address_) +
                         " secret-tool lookup xdg:schema io.github.tavrone.StoreKey folder " + Quoted(KeyFolder()));
  }

  void StopKeyring() {
    keyring_->Kill(SIGTERM);
    keyring_->Wait(std::chrono::seconds(10));
    keyring_.reset();
    keyring_ready_ = false;
  }

  void StartKeyring() {
    // The daemon makes and unlocks the login keyring with the password it
    // reads, as a login does through PAM.
    keyring_.emplace(std::vector<std::string>{"gnome-keyring-daemon", "--foreground", "--unlock",
                                              "--components=secrets"},
                     std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=" + address_,
                                              "XDG_DATA_HOME=" + Data().string(),
                                              "XDG_RUNTIME_DIR=" + Runtime().string()});
    keyring_->Write(kKeyringPassword);
    keyring_->CloseInput();
    for (int i = 0; i < 200 && !keyring_ready_; ++i) {
      keyring_ready_ = Bus("ReadAlias", "default").find("/collection/login") != std::string::npos;
      if (!keyring_ready_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }


 private:
  TemporaryFolder root_;
  std::optional<ChildProcess> bus_;
  std::optional<ChildProcess> keyring_;
  std::string address_;
  bool keyring_ready_ = false;
};

#define REQUIRE_SESSION(session) \
  ASSERT_TRUE((session).Ready()) << "could not start dbus-daemon and gnome-keyring-daemon"

// What the item folder holds: the value appears nowhere in it.
void ExpectSealed(Session const& session) {
  for (auto const& entry : fs::directory_iterator(session.Items())) {
    EXPECT_EQ(ReadFile(entry.path()).find(kValue), std::string::npos) << entry.path();
  }
}

TEST(Keyring, TheFirstKeyIsMadeInTheKeyringAndNoKeyFileIsWritten) {
  Session session;
  REQUIRE_SESSION(session);
  EXPECT_EQ(session.Tool(std::string("set token ") + kValue), "resolved null");
  EXPECT_EQ(session.Tool("get token"), std::string("resolved \"") + kValue + "\"");
  EXPECT_FALSE(fs::exists(session.KeyFolder() / "master-key"));
  EXPECT_TRUE(fs::exists(session.KeyFolder() / "master-key.keyring"));
  std::string kept = session.KeptKey();
  EXPECT_EQ(kept.size(), 64u) << "the key is kept as 64 hex digits";
  EXPECT_EQ(ReadFile(session.KeyFolder() / "master-key.keyring").find(kept), std::string::npos)
      << "the marker does not give the key away";
  ExpectSealed(session);
}

TEST(Keyring, AFileKeyIsMovedInAndTheItemsItWroteStillOpen) {
  Session session;
  REQUIRE_SESSION(session);
  // Written while no Secret Service answered: a key file.
  std::string no_bus = "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent";
  ASSERT_EQ(session.Tool(std::string("set token ") + kValue, no_bus), "resolved null");
  std::string file_key = ReadFile(session.KeyFolder() / "master-key");
  ASSERT_EQ(file_key.size(), 32u);

  EXPECT_EQ(session.Tool("get token"), std::string("resolved \"") + kValue + "\"");
  EXPECT_FALSE(fs::exists(session.KeyFolder() / "master-key"));
  std::string hex;
  for (unsigned char byte : file_key) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", byte);
    hex += two;
  }
  EXPECT_EQ(session.KeptKey(), hex) << "the keyring keeps the key the file had";
  // A later process finds it there, and no file comes back.
  EXPECT_EQ(session.Tool("get token"), std::string("resolved \"") + kValue + "\"");
  EXPECT_EQ(session.Tool("set other value"), "resolved null");
  EXPECT_FALSE(fs::exists(session.KeyFolder() / "master-key"));
}

TEST(Keyring, ALockedKeyringIsAClearErrorThatMakesNothingAndLosesNothing) {
  struct Case {
    char const* name;
    bool written_before;  // a key and an item exist before the keyring locks
  } const cases[] = {{"key kept in the keyring", true}, {"no key yet", false}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    REQUIRE_SESSION(session);
    if (c.written_before) {
      ASSERT_EQ(session.Tool(std::string("set token ") + kValue), "resolved null");
    }
    std::string marker_before = c.written_before ? ReadFile(session.KeyFolder() / "master-key.keyring") : "";
    std::string key_before = session.KeptKey();
    session.LockKeyring();

    // Reading an item that was never written needs no key.
    std::vector<std::string> calls = {"set token other"};
    if (c.written_before) calls.push_back("get token");
    for (std::string const& call : calls) {
      std::string answer = session.Tool(call);
      EXPECT_EQ(answer.rfind("rejected The keyring \"Login\"", 0), 0u) << call << ": " << answer;
      EXPECT_NE(answer.find("locked"), std::string::npos) << answer;
    }
    EXPECT_FALSE(fs::exists(session.KeyFolder() / "master-key")) << "no file key was made instead";
    if (c.written_before) {
      EXPECT_EQ(ReadFile(session.KeyFolder() / "master-key.keyring"), marker_before);
      // The next login unlocks it: the same key, and the item written before
      // opens.
      session.StopKeyring();
      session.StartKeyring();
      EXPECT_EQ(session.KeptKey(), key_before);
      EXPECT_EQ(session.Tool("get token"), std::string("resolved \"") + kValue + "\"");
    } else {
      EXPECT_FALSE(fs::exists(session.KeyFolder() / "master-key.keyring"));
      EXPECT_EQ(session.KeptKey(), "");
    }
  }
}

TEST(Keyring, AKeyringThatNoLongerAnswersIsAnErrorNamingIt) {
  Session session;
  REQUIRE_SESSION(session);
  ASSERT_EQ(session.Tool(std::string("set token ") + kValue), "resolved null");
  session.StopKeyring();
  for (std::string environment : {"", "DBUS_SESSION_BUS_ADDRESS="}) {
    std::string answer = session.Tool("get token", environment);
    EXPECT_EQ(answer.rfind("rejected The store's key is kept in the keyring \"Login\"", 0), 0u) << answer;
    EXPECT_NE(answer.find("does not answer"), std::string::npos) << answer;
  }
  EXPECT_FALSE(fs::exists(session.KeyFolder() / "master-key"));
}

TEST(Keyring, WithoutASecretServiceTheFileKeyStays) {
  struct Case {
    char const* name;
    bool keyring;
    char const* environment;
  } const cases[] = {
      {"a bus without a Secret Service", false, ""},
      {"no session bus at all", false, "DBUS_SESSION_BUS_ADDRESS="},
      {"the file chosen", true, "TAVRONE_KEY_STORE=file"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Session session(c.keyring);
    REQUIRE_SESSION(session);
    EXPECT_EQ(session.Tool(std::string("set token ") + kValue, c.environment), "resolved null");
    EXPECT_EQ(session.Tool("get token", c.environment), std::string("resolved \"") + kValue + "\"");
    EXPECT_EQ(fs::file_size(session.KeyFolder() / "master-key"), 32u);
    EXPECT_FALSE(fs::exists(session.KeyFolder() / "master-key.keyring"));
    ExpectSealed(session);
  }
}

TEST(Keyring, ACopyOfTheFoldersOpensNothingOnAnotherUsersSessionWithoutTheKeyring) {
  TAVRONE_REQUIRE_OTHER_USER(other);
  Session session;
  REQUIRE_SESSION(session);
  ASSERT_EQ(session.Tool(std::string("set token ") + kValue), "resolved null");
  // The folders copied whole, with the machine id (the same machine), into a
  // home of the other user's.
  TemporaryFolder shared;
  fs::permissions(shared.path(), fs::perms::all);
  ASSERT_EQ(other.Shell("mkdir -m 700 " + Quoted(shared.path() / "home")), 0);
  std::string home = (shared.path() / "home").string();
  ASSERT_EQ(CommandOutput("cp -r " + Quoted(session.Data()) + " " + Quoted(session.Config()) + " " + Quoted(home) +
                          " && chown -R " + std::to_string(other.uid) + ":" + std::to_string(other.gid) + " " +
                          Quoted(home) + " && echo copied"),
            "copied");
  std::string answer_file = (shared.path() / "answer").string();
  int status = other.Shell("XDG_DATA_HOME=" + Quoted(home + "/data") + " XDG_CONFIG_HOME=" + Quoted(home + "/config") +
                           " XDG_RUNTIME_DIR=" + Quoted(home) + " DBUS_SESSION_BUS_ADDRESS= " + kNoLeakReport + " " + kStoreTool +
                           " get token > " + Quoted(answer_file) + " 2>&1");
  EXPECT_EQ(status, 0);
  std::string answer = ReadFile(answer_file);
  EXPECT_EQ(answer.rfind("rejected The store's key is kept in the keyring", 0), 0u) << answer;
  EXPECT_EQ(answer.find(kValue), std::string::npos) << answer;
}

}  // namespace
}  // namespace tavrone::testing

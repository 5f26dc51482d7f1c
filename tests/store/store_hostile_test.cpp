// The store in a set-up another user on the machine has prepared: data and
// configuration homes inside a shared, world-writable folder where the other
// user got first. Whatever they planted, the store reads nothing of theirs
// and writes nothing of ours there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "modules/store/item_file_name.h"
#include "platform/core/text.h"
#include "tests/store/store_module.h"
#include "tests/support/other_user.h"
#include "tests/support/temporary_folder.h"

namespace tavrone::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Entries(fs::path const& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (auto const& entry : fs::directory_iterator(folder, ignored)) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

unsigned ModeOf(fs::path const& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// A shared folder like /tmp (1777), with the victim's homes inside it.
class HostileHomes : public ::testing::Test {
 protected:
  void SetUp() override { Renew(); }

  // A fresh shared folder with the homes pointing into it.
  void Renew() {
    environment_.reset();
    shared_ = std::make_unique<TemporaryFolder>();
    fs::permissions(shared_->path(), fs::perms::all | fs::perms::sticky_bit);
    environment_ = std::make_unique<ScopedEnvironment>();
    environment_->Set("XDG_DATA_HOME", Data().string());
    environment_->Set("XDG_CONFIG_HOME", Config().string());
  }

  fs::path Data() const { return shared_->path() / "data"; }
  fs::path Config() const { return shared_->path() / "config"; }
  fs::path Theirs() const { return shared_->path() / "theirs"; }
  std::string Shared() const { return shared_->path().string(); }

  std::unique_ptr<TemporaryFolder> shared_;
  std::unique_ptr<ScopedEnvironment> environment_;
};

TEST_F(HostileHomes, WhatAnotherUserPlantedIsRefusedAndLeftUntouched) {
  TAVRONE_REQUIRE_OTHER_USER(other);
  struct Case {
    char const* name;
    std::string plant;  // shell run as the other user in the shared folder
    char const* refused;  // the path the rejection names, in the shared folder
    // Only "setItem" needs the key; reading an item that is not there does not.
    bool key_only = false;
  } const cases[] = {
      {"item folder is a link to theirs",
       "mkdir -m 777 data theirs && ln -s ../theirs data/tavrone", "data/tavrone"},
      {"item folder is theirs", "mkdir -m 777 data data/tavrone", "data/tavrone"},
      {"item folder is a file of theirs", "mkdir -m 777 data && touch data/tavrone && chmod 666 data/tavrone",
       "data/tavrone"},
      {"key folder is a link to theirs, with a key readable by all",
       "mkdir -m 777 config theirs && head -c 32 /dev/urandom > theirs/master-key && "
       "chmod 666 theirs/master-key && ln -s ../theirs config/tavrone",
       "config/tavrone", true},
      {"key folder is theirs, with a key readable by all",
       "mkdir -m 777 config config/tavrone && head -c 32 /dev/urandom > config/tavrone/master-key && "
       "chmod 666 config/tavrone/master-key",
       "config/tavrone", true},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // A process makes its working key once: each case gets homes of its own.
    Renew();
    ASSERT_EQ(other.Shell("cd " + Shared() + " && " + c.plant), 0);
    StoreModule store;
    for (auto const& [method, arguments] :
         std::vector<std::pair<std::string, nlohmann::json>>{
             {"setItem", {"token", "secret"}}, {"getItem", {"token"}}, {"removeItem", {"token"}}}) {
      if (c.key_only && method != "setItem") continue;
      Outcome outcome = store.Call(method, arguments);
      EXPECT_FALSE(outcome.resolved) << method << ": " << outcome;
      EXPECT_NE(outcome.message.find(Shared() + "/" + c.refused), std::string::npos)
          << method << ": the message does not name the path: " << outcome.message;
    }
    // Nothing of ours went into what they planted.
    for (fs::path const& planted : {Theirs(), Data() / "tavrone", Config() / "tavrone"}) {
      for (auto const& name : Entries(planted)) EXPECT_EQ(name, "master-key") << planted;
    }
  }
}

TEST_F(HostileHomes, AValueForgedUnderAPlantedKeyIsNeverRead) {
  TAVRONE_REQUIRE_OTHER_USER(other);
  // The other user offers an item and a key of theirs in place of ours.
  ASSERT_EQ(other.Shell("cd " + Shared() +
                        " && mkdir -m 777 data config theirs theirs/items theirs/key && "
                        "echo forged > theirs/items/token.dat && "
                        "head -c 32 /dev/urandom > theirs/key/master-key && chmod 666 theirs/key/master-key && "
                        "ln -s ../theirs/items data/tavrone && ln -s ../theirs/key config/tavrone"),
            0);
  StoreModule store;
  Outcome outcome = store.Call("getItem", {"token"});
  EXPECT_FALSE(outcome.resolved) << outcome;
  EXPECT_NE(outcome.message.find((Data() / "tavrone").string()), std::string::npos) << outcome;
  outcome = store.Call("setItem", {"token", "ours"});
  EXPECT_FALSE(outcome.resolved) << outcome;
  EXPECT_EQ(Entries(Theirs() / "items"), std::vector<std::string>{"token.dat"});
  EXPECT_EQ(Entries(Theirs() / "key"), std::vector<std::string>{"master-key"});
  EXPECT_EQ(ModeOf(Theirs() / "key" / "master-key"), 0666u);
}

// Set-ups of the user's own that were left too open: they are closed and
// used. Nothing of another user's takes part, so these run as anyone.
TEST(LooseHomes, OwnFoldersAndKeyOpenToOthersAreClosedAndUsed) {
  TemporaryDataHome home;
  fs::create_directories(home.LocalFolder());
  fs::create_directories(home.KeyFolder());
  fs::permissions(home.LocalFolder(), fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
  fs::permissions(home.KeyFolder(), fs::perms::all);
  {
    StoreModule store;
    ASSERT_EQ(store.Call("setItem", {"theme", "dark"}), Outcome::Value(nullptr));
  }
  EXPECT_EQ(ModeOf(home.LocalFolder()), 0700u);
  EXPECT_EQ(ModeOf(home.KeyFolder()), 0700u);
  fs::path key = home.KeyFolder() / "master-key";
  EXPECT_EQ(ModeOf(key), 0600u);
  // A key the user's own but readable by all: tightened in a new process, and
  // the items still open under it. (This process keeps the key it made.)
  fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::others_read | fs::perms::others_write);
  EXPECT_EQ(std::system((std::string(STORE_TOOL_PATH) + " get theme > /dev/null 2>&1").c_str()), 0);
  EXPECT_EQ(ModeOf(key), 0600u);
}

// An item file far larger than any value the store writes (a sparse file
// costs its maker nothing) is refused from its size, naming it, without a
// byte of it being read.
TEST(LooseHomes, AnItemFileLargerThanAnyValueIsRefusedBeforeItIsRead) {
  TemporaryDataHome home;
  StoreModule store;
  ASSERT_EQ(store.Call("setItem", {"theme", "dark"}), Outcome::Value(nullptr));
  fs::path item = home.LocalFolder() / platform::Utf16ToUtf8(ItemFileName("huge"));
  std::ofstream(item) << "x";
  fs::resize_file(item, std::uintmax_t{3} << 30);
  auto started = std::chrono::steady_clock::now();
  Outcome outcome = store.Call("getItem", {"huge"});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  EXPECT_FALSE(outcome.resolved) << outcome;
  EXPECT_NE(outcome.message.find(item.string() + " holds 3221225472 bytes"), std::string::npos)
      << outcome;
  EXPECT_EQ(store.Call("getItem", {"theme"}), Outcome::Value("dark"));
}

// The item folder is kept open between calls; whatever happens to it
// meanwhile, each call still finds what a first call would.
TEST(LooseHomes, ChangesToTheItemFolderBetweenCallsAreSeenByTheNextCall) {
  TemporaryDataHome home;
  StoreModule store;
  ASSERT_EQ(store.Call("setItem", {"theme", "dark"}), Outcome::Value(nullptr));

  fs::permissions(home.LocalFolder(), fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec,
                  fs::perm_options::add);
  EXPECT_EQ(store.Call("getItem", {"theme"}), Outcome::Value("dark"));
  EXPECT_EQ(ModeOf(home.LocalFolder()), 0700u);

  // Moved away and replaced by a link to a folder of the user's own.
  fs::path elsewhere = home.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::rename(home.LocalFolder(), home.path() / "moved");
  fs::create_symlink(elsewhere, home.LocalFolder());
  Outcome outcome = store.Call("setItem", {"theme", "light"});
  EXPECT_FALSE(outcome.resolved) << outcome;
  EXPECT_NE(outcome.message.find(home.LocalFolder().string()), std::string::npos) << outcome.message;
  EXPECT_EQ(Entries(elsewhere), std::vector<std::string>{});
  EXPECT_EQ(Entries(home.path() / "moved"), std::vector<std::string>{"theme.dat"});

  // Gone: made afresh, empty.
  fs::remove(home.LocalFolder());
  EXPECT_EQ(store.Call("getItem", {"theme"}), Outcome::Value(nullptr));
  ASSERT_EQ(store.Call("setItem", {"theme", "light"}), Outcome::Value(nullptr));
  EXPECT_EQ(Entries(home.LocalFolder()), std::vector<std::string>{"theme.dat"});
  EXPECT_EQ(store.Call("getItem", {"theme"}), Outcome::Value("light"));
}

TEST(LooseHomes, AKeyFileThatIsALinkOrHasTwoNamesIsRefusedNotReplaced) {
  struct Case {
    char const* name;
    std::function<void(fs::path const& key, fs::path const& elsewhere)> make;
  } const cases[] = {
      {"a link", [](fs::path const& key, fs::path const& elsewhere) { fs::create_symlink(elsewhere, key); }},
      {"two names", [](fs::path const& key, fs::path const& elsewhere) { fs::create_hard_link(elsewhere, key); }},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDataHome home;
    fs::create_directories(home.KeyFolder());
    fs::permissions(home.KeyFolder(), fs::perms::owner_all);
    fs::path elsewhere = home.path() / "elsewhere";
    std::ofstream(elsewhere) << std::string(32, 'k');
    c.make(home.KeyFolder() / "master-key", elsewhere);
    StoreModule store;
    Outcome outcome = store.Call("setItem", {"theme", "dark"});
    EXPECT_FALSE(outcome.resolved) << outcome;
    EXPECT_NE(outcome.message.find((home.KeyFolder() / "master-key").string()), std::string::npos)
        << outcome.message;
    EXPECT_EQ(Entries(home.KeyFolder()), std::vector<std::string>{"master-key"});
    EXPECT_EQ(Entries(home.LocalFolder()), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace tavrone::testing

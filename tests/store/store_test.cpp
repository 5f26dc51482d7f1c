// TavStore through the promise contract, on a temporary data home.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/security/data_protection_provider.h"
#include "tests/support/files.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wait.h"
#include "tests/store/store_module.h"

namespace tavrone::testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

std::vector<std::string> Entries(fs::path const& folder) {
  std::vector<std::string> names;
  for (auto const& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

Outcome Null() { return Outcome::Value(nullptr); }
Outcome Text(std::string text) { return Outcome::Value(std::move(text)); }

struct Step {
  char const* method;
  json arguments;
  Outcome expected;
};

struct Scenario {
  char const* name;
  std::vector<Step> steps;
};

class Store : public ::testing::Test {
 protected:
  TemporaryDataHome home_;
  StoreModule store_;
};

TEST_F(Store, Scenarios) {
  Scenario const scenarios[] = {
      {"never set reads as null", {{"getItem", {"theme"}, Null()}}},
      {"an empty value reads as empty text",
       {{"setItem", {"theme", ""}, Null()}, {"getItem", {"theme"}, Text("")}}},
      {"the second value wins",
       {{"setItem", {"theme", "dark"}, Null()},
        {"setItem", {"theme", "light"}, Null()},
        {"getItem", {"theme"}, Text("light")}}},
      {"removing what was never set, twice",
       {{"removeItem", {"theme"}, Null()},
        {"removeItem", {"theme"}, Null()},
        {"getItem", {"theme"}, Null()}}},
      {"set, remove, get",
       {{"setItem", {"theme", "dark"}, Null()},
        {"removeItem", {"theme"}, Null()},
        {"getItem", {"theme"}, Null()},
        {"removeItem", {"theme"}, Null()}}},
      {"keys sharing a name share the item",
       {{"setItem", {"user/a", "first"}, Null()},
        {"setItem", {"usera", "second"}, Null()},
        {"getItem", {"user/a"}, Text("second")},
        {"getItem", {"usera"}, Text("second")},
        {"removeItem", {"user/a"}, Null()},
        {"getItem", {"usera"}, Null()}}},
      {"text outside the basic plane comes back unchanged",
       {{"setItem", {"k", "\U0001F600 \U0001D11E Grüße \xE4\xB8\xAD"}, Null()},
        {"getItem", {"k"}, Text("\U0001F600 \U0001D11E Grüße \xE4\xB8\xAD")}}},
      {"a number is stored as its text",
       {{"setItem", {"n", 3.5}, Null()},
        {"getItem", {"n"}, Text("3.5")},
        {"setItem", {42, true}, Null()},
        {"getItem", {"42"}, Text("true")}}},
      {"missing arguments are empty text",
       {{"setItem", {"only key"}, Null()},
        {"getItem", {"onlykey"}, Text("")},
        {"setItem", json::array({"", "empty key"}), Null()},
        {"getItem", json::array(), Text("empty key")},
        {"getItem", {"%+"}, Text("empty key")},
        {"getItem", {nullptr}, Text("empty key")}}},
      {"letter case is kept", {{"setItem", {"Theme", "upper"}, Null()}, {"getItem", {"Theme"}, Text("upper")}}},
  };
  for (auto const& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    TemporaryDataHome home;
    for (auto const& step : scenario.steps) {
      SCOPED_TRACE(std::string(step.method) + " " + step.arguments.dump());
      EXPECT_EQ(store_.Call(step.method, step.arguments), step.expected);
    }
  }
}

TEST_F(Store, ItemFilesHoldOnlyTheProtectedValue) {
  std::string value = "a value anyone would recognise";
  ASSERT_EQ(store_.Call("setItem", {"theme", value}), Null());
  fs::path item = home_.LocalFolder() / "theme.dat";
  std::string content = ReadFile(item);
  EXPECT_EQ(content.find(value), std::string::npos);
  EXPECT_EQ(content.find("recognise"), std::string::npos);
  EXPECT_EQ(content.size(), 4 + 1 + 8 + 24 + value.size() + 16);
  struct stat info {};
  ASSERT_EQ(::stat(item.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // No temporary file is left behind.
  EXPECT_EQ(Entries(home_.LocalFolder()), std::vector<std::string>{"theme.dat"});
}

TEST_F(Store, RejectionsCarryTheContractsShape) {
  fs::create_directories(home_.LocalFolder() / "theme.dat");
  auto outcome = store_.Call("getItem", {"theme"});
  EXPECT_EQ(outcome.error,
            (json{{"code", "EUNSPECIFIED"}, {"message", "No such interface supported"}, {"userInfo", nullptr}}));
}

TEST_F(Store, AFolderBearingTheNameFailsGetAndSetAndIsRemoved) {
  fs::create_directories(home_.LocalFolder() / "theme.dat/inner");
  EXPECT_EQ(store_.Call("getItem", {"theme"}), Outcome::Rejection("No such interface supported"));
  EXPECT_EQ(store_.Call("setItem", {"theme", "dark"}), Outcome::Rejection("Is a directory"));
  // The failed write leaves nothing behind.
  EXPECT_EQ(Entries(home_.LocalFolder()), std::vector<std::string>{"theme.dat"});
  EXPECT_EQ(store_.Call("removeItem", {"theme"}), Null());
  EXPECT_FALSE(fs::exists(home_.LocalFolder() / "theme.dat"));
  EXPECT_EQ(store_.Call("setItem", {"theme", "dark"}), Null());
  EXPECT_EQ(store_.Call("getItem", {"theme"}), Text("dark"));
}

TEST_F(Store, AnUnprotectedOrDamagedFileIsRejectedKeptAndThenReplaced) {
  ASSERT_EQ(store_.Call("setItem", {"damaged", "value"}), Null());
  fs::path damaged = home_.LocalFolder() / "damaged.dat";
  std::string bytes = ReadFile(damaged);
  bytes[bytes.size() / 2] ^= 0x20;
  std::ofstream(damaged, std::ios::binary) << bytes;

  fs::path plain = home_.LocalFolder() / "plain.dat";
  std::ofstream(plain, std::ios::binary) << "put here by hand";

  for (auto const& [key, file, content] :
       {std::tuple{"damaged", damaged, bytes}, std::tuple{"plain", plain, std::string("put here by hand")}}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(store_.Call("getItem", {key}), Outcome::Rejection("The data is invalid."));
    EXPECT_EQ(ReadFile(file), content);
    EXPECT_EQ(store_.Call("setItem", {key, "fresh"}), Null());
    EXPECT_EQ(store_.Call("getItem", {key}), Text("fresh"));
  }
}

TEST_F(Store, ProtectedBytesThatAreNotUtf8AreRefused) {
  // The store itself never protects such bytes: ill-formed text reaches it
  // already repaired. So they are protected here by hand.
  auto provider = platform::make<platform::security::DataProtectionProvider>(u"LOCAL=user");
  std::string bytes = "a\xff";
  auto blob = Wait(provider->ProtectAsync(platform::storage::Buffer::FromBytes(
      {reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size()})));
  fs::create_directories(home_.LocalFolder());
  std::ofstream(home_.LocalFolder() / "k.dat", std::ios::binary) << platform::storage::BufferText(*blob);
  EXPECT_EQ(store_.Call("getItem", {"k"}),
            Outcome::Rejection("No mapping for the Unicode character exists in the target multi-byte code page."));
}

TEST_F(Store, EveryCallGetsTheFolderAnew) {
  ASSERT_EQ(store_.Call("setItem", {"theme", "dark"}), Null());
  fs::remove_all(home_.LocalFolder());
  EXPECT_EQ(store_.Call("getItem", {"theme"}), Null());
  EXPECT_EQ(store_.Call("setItem", {"theme", "light"}), Null());
  EXPECT_EQ(store_.Call("getItem", {"theme"}), Text("light"));
}

// A value whose file the kernel's caches hold is read where the call is
// made, and so is the absence of one looked up before: the promise is
// settled by the time the call returns, with no hand-over to the pool. A
// value too long for that is read on the pool. All come back as stored.
TEST_F(Store, AReadTheCachesCanAnswerIsSettledWhenTheCallReturns) {
  if (!KernelResolvesFromCacheAlone()) GTEST_SKIP() << "no openat2() with RESOLVE_CACHED";
  platform::InitializeMultiThreaded();
  struct Case {
    char const* name;
    std::size_t length;
    bool at_once;
  } const cases[] = {{"a short value", 100, true}, {"64 KiB", 64 << 10, true}, {"2 MiB", 2 << 20, false}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    std::string value(c.length, 'v');
    ASSERT_EQ(store_.Call("setItem", {"k", value}), Null());
    auto call = store_.Start("getItem", {"k"});
    bool settled_on_return = call->Settled();
    EXPECT_EQ(call->Wait(), Text(value));
    if (c.at_once) {
      EXPECT_TRUE(settled_on_return);
    }
    // A name looked up once is in the cache as missing.
    for (char const* method : {"getItem", "removeItem"}) {
      SCOPED_TRACE(method);
      EXPECT_EQ(store_.Call(method, {"missing"}), Null());
      call = store_.Start(method, {"missing"});
      EXPECT_TRUE(call->Settled());
      EXPECT_EQ(call->Wait(), Null());
    }
  }
  platform::Uninitialize();
}

TEST_F(Store, AFolderThatCannotBeMadeRejectsEveryCall) {
  std::ofstream(home_.path() / "blocker") << "x";
  ::setenv("XDG_DATA_HOME", (home_.path() / "blocker").c_str(), 1);
  for (char const* method : {"getItem", "setItem", "removeItem"}) {
    EXPECT_EQ(store_.Call(method, {"theme", "dark"}),
              Outcome::Rejection((home_.path() / "blocker").string() + ": Not a directory"))
        << method;
  }
}

}  // namespace
}  // namespace tavrone::testing

// Many tasks writing and reading one key at once.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "tests/support/temporary_folder.h"
#include "tests/support/wait.h"
#include "tests/store/store_module.h"

namespace tavrone::testing {
namespace {

TEST(StoreConcurrency, EveryReadOfAKeyBeingWrittenIsOneWholeWrittenValue) {
  constexpr int kWriters = 3;
  constexpr int kReaders = 3;
  constexpr int kBatches = 6;
  constexpr int kCallsInFlight = 4;  // per thread and batch

  TemporaryDataHome home;
  StoreModule store;
  std::vector<std::string> values;
  for (int i = 0; i < 8; ++i) {
    values.push_back("value " + std::to_string(i) + std::string(static_cast<std::size_t>(i) * 3000, 'a' + i));
  }
  std::set<std::string> written(values.begin(), values.end());
  ASSERT_EQ(store.Call("setItem", {"shared", values[0]}), Outcome::Value(nullptr));

  std::mutex mutex;
  std::vector<Outcome> reads;
  std::vector<Outcome> writes;
  std::vector<std::thread> threads;
  for (int t = 0; t < kWriters + kReaders; ++t) {
    bool writer = t < kWriters;
    threads.emplace_back([&, t, writer] {
      for (int batch = 0; batch < kBatches; ++batch) {
        std::vector<std::unique_ptr<PendingCall>> calls;
        for (int i = 0; i < kCallsInFlight; ++i) {
          if (writer) {
            calls.push_back(store.Start("setItem", {"shared", values[(t + batch + i) % values.size()]}));
          } else {
            calls.push_back(store.Start("getItem", {"shared"}));
          }
        }
        for (auto& call : calls) {
          Outcome outcome = call->Wait();
          std::lock_guard lock(mutex);
          (writer ? writes : reads).push_back(outcome);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();

  for (auto const& outcome : writes) EXPECT_EQ(outcome, Outcome::Value(nullptr));
  ASSERT_EQ(reads.size(), static_cast<std::size_t>(kReaders * kBatches * kCallsInFlight));
  for (auto const& outcome : reads) {
    ASSERT_TRUE(outcome.resolved) << outcome;
    EXPECT_TRUE(written.count(outcome.value.get<std::string>()))
        << outcome.value.get<std::string>().substr(0, 20);
  }
}

}  // namespace
}  // namespace tavrone::testing

// Settlement of the promise handle: what the writer and callbacks receive,
// that only the first settlement counts, and what dropping does.
#include <gtest/gtest.h>

#include <barrier>
#include <thread>

#include "modules/registry/react_promise.h"
#include "tests/support/recording_writer.h"

namespace tavrone {
namespace {

using Calls = std::vector<std::string>;
using platform::react::IJSValueWriterPtr;
using platform::react::MakeDelegate;

struct Recorded {
  platform::com_ptr<testing::RecordingWriter> writer = platform::make<testing::RecordingWriter>();
  std::vector<std::string> log;
  testing::RecordingCallback resolve_calls, reject_calls;
  MethodResultCallback resolve = resolve_calls.Make(nullptr, "resolve");
  MethodResultCallback reject = reject_calls.Make(nullptr, "reject");

  template <class T>
  ReactPromise<T> Promise() {
    return ReactPromise<T>(IJSValueWriterPtr(writer), resolve, reject);
  }
};

Calls const kRejectionOf(std::string const& message) {
  return {"ArrayBegin", "ObjectBegin", "Name:code", "String:EUNSPECIFIED", "Name:message",
          "String:" + message, "Name:userInfo", "Null", "ObjectEnd", "ArrayEnd"};
}

TEST(ReactPromise, ResolveWritesOneElementArrayThenCallsResolve) {
  Recorded r;
  r.Promise<JSValue>().Resolve(JSValue(JSValue::Object{{"url", "tavrone://x"}}));
  EXPECT_EQ(r.writer->Calls(), (Calls{"ArrayBegin", "ObjectBegin", "Name:url",
                                      "String:tavrone://x", "ObjectEnd", "ArrayEnd"}));
  EXPECT_EQ(r.resolve_calls.calls, 1);
  EXPECT_EQ(r.reject_calls.calls, 0);
}

TEST(ReactPromise, VoidResolveWritesNull) {
  Recorded r;
  r.Promise<void>().Resolve();
  EXPECT_EQ(r.writer->Calls(), (Calls{"ArrayBegin", "Null", "ArrayEnd"}));
  EXPECT_EQ(r.resolve_calls.calls, 1);
}

TEST(ReactPromise, RejectWritesTheErrorRecordThenCallsReject) {
  Recorded r;
  r.Promise<void>().Reject("Access is denied.");
  EXPECT_EQ(r.writer->Calls(), kRejectionOf("Access is denied."));
  EXPECT_EQ(r.reject_calls.calls, 1);
  EXPECT_EQ(r.resolve_calls.calls, 0);
}

TEST(ReactPromise, ARejectionMayCarryTheModulesOwnCode) {
  Recorded r;
  r.Promise<JSValue>().Reject("ERR_FILE_NOT_EXISTS", "File 'file:///d/ü' does not exist");
  Calls expected = kRejectionOf("File 'file:///d/ü' does not exist");
  expected[3] = "String:ERR_FILE_NOT_EXISTS";
  EXPECT_EQ(r.writer->Calls(), expected);
  EXPECT_EQ(r.reject_calls.calls, 1);
  Recorded unnamed;
  unnamed.Promise<JSValue>().Reject(nullptr, "x");
  EXPECT_EQ(unnamed.writer->Calls(), kRejectionOf("x"));
}

TEST(ReactPromise, OnlyTheFirstSettlementCounts) {
  struct Row {
    char const* name;
    void (*settle)(ReactPromise<JSValue> const&);
  } const rows[] = {
      {"resolve twice", [](ReactPromise<JSValue> const& p) { p.Resolve(1); p.Resolve(2); }},
      {"resolve then reject", [](ReactPromise<JSValue> const& p) { p.Resolve(1); p.Reject("x"); }},
      {"reject then resolve", [](ReactPromise<JSValue> const& p) { p.Reject("x"); p.Resolve(1); }},
      {"reject twice", [](ReactPromise<JSValue> const& p) { p.Reject("x"); p.Reject("y"); }},
  };
  for (Row const& row : rows) {
    Recorded r;
    {
      ReactPromise<JSValue> promise = r.Promise<JSValue>();
      ReactPromise<JSValue> copy = promise;
      row.settle(copy);
      promise.Resolve(3);
    }
    EXPECT_EQ(r.resolve_calls.calls + r.reject_calls.calls, 1) << row.name;
    EXPECT_EQ(r.writer->Calls().front(), "ArrayBegin") << row.name;
    EXPECT_EQ(r.writer->Calls().size(), r.reject_calls.calls ? 10u : 3u) << row.name;
  }
}

TEST(ReactPromise, DroppingTheLastPendingCopyRejectsWithPromiseDestroyed) {
  Recorded r;
  {
    ReactPromise<void> promise = r.Promise<void>();
    {
      ReactPromise<void> copy = promise;
    }
    EXPECT_EQ(r.reject_calls.calls, 0) << "a copy was dropped while another lived";
    ReactPromise<void> moved = std::move(promise);
  }
  EXPECT_EQ(r.reject_calls.calls, 1);
  EXPECT_EQ(r.writer->Calls(), kRejectionOf("Promise destroyed."));
}

TEST(ReactPromise, DroppingASettledPromiseRejectsNothing) {
  Recorded r;
  { r.Promise<JSValue>().Resolve(nullptr); }
  EXPECT_EQ(r.reject_calls.calls, 0);
  EXPECT_EQ(r.resolve_calls.calls, 1);
}

TEST(ReactPromise, FailingCallbackRaisesButStaysSettled) {
  Recorded r;
  auto failing = MakeDelegate<IJSValueWriterPtr const&>(
      [](IJSValueWriterPtr const&) { platform::ThrowStatus(platform::status::access_denied); });
  ReactPromise<void> promise(IJSValueWriterPtr(r.writer), failing, r.reject);
  EXPECT_THROW(promise.Resolve(), platform::PlatformError);
  EXPECT_EQ(promise.CurrentState(), ReactPromiseBase::State::Resolved);
  promise.Reject("late");
  EXPECT_EQ(r.reject_calls.calls, 0);
}

// Many threads settle copies of one promise at once: exactly one wins, and
// only the winner touches the writer. Run under ThreadSanitizer too.
TEST(ReactPromise, ConcurrentSettlementHasOneWinner) {
  constexpr int kThreads = 8;
  for (int round = 0; round < 50; ++round) {
    Recorded r;
    {
      ReactPromise<JSValue> promise = r.Promise<JSValue>();
      std::barrier start(kThreads);
      std::vector<std::thread> threads;
      for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&start, copy = promise, i] {
          start.arrive_and_wait();
          if (i % 3 == 0) {
            copy.Reject("lost");
          } else if (i % 3 == 1) {
            copy.Resolve(i);
          }
          // The others just drop their copy.
        });
      }
      for (auto& thread : threads) thread.join();
    }
    EXPECT_EQ(r.resolve_calls.calls + r.reject_calls.calls, 1) << "round " << round;
    size_t written = r.writer->Calls().size();
    EXPECT_TRUE(written == 3u || written == 10u) << written;
  }
}

TEST(ReactPromise, ConcurrentDropOfTheLastCopiesRejectsOnce) {
  for (int round = 0; round < 50; ++round) {
    Recorded r;
    {
      std::vector<std::thread> threads;
      {
        ReactPromise<void> promise = r.Promise<void>();
        for (int i = 0; i < 4; ++i) threads.emplace_back([copy = promise] {});
      }
      for (auto& thread : threads) thread.join();
    }
    EXPECT_EQ(r.reject_calls.calls, 1);
  }
}

}  // namespace
}  // namespace tavrone

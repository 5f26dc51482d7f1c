// The deep-link bridge keeps process-wide state, so every scenario runs in a
// child process of its own that starts with an empty bridge.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

#include "modules/protocol/tav_protocol.h"
#include "platform/core/text.h"
#include "tests/support/recording_writer.h"

namespace tavrone {
namespace {

using nlohmann::json;
using testing::CallRecorder;
using testing::RecordingContext;

template <class F>
void RunIsolated(F scenario) {
  std::fflush(stdout);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    scenario();
    std::fflush(stdout);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the scenario crashed";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the scenario failed (see above)";
}

json Ready() {
  CallRecorder call;
  TavProtocol().ready(ReactPromise<JSValue>(platform::react::IJSValueWriterPtr(call.writer),
                                            call.resolve, call.reject));
  EXPECT_EQ(call.resolved, 1);
  return call.Result();
}

platform::com_ptr<RecordingContext> Initialize() {
  auto context = platform::make<RecordingContext>();
  TavProtocol().Initialize(ReactContext(context));
  return context;
}

json UrlEvent(char const* url) { return json::array({"RCTDeviceEventEmitter", "url", {{"url", url}}}); }

TEST(UrlBridge, UrlsBeforeInitialisationAreKeptInOrderAndEachDeliveredOnce) {
  RunIsolated([] {
    DeliverUrl(u"tavrone://one");
    DeliverUrl(u"tavrone://two");
    auto context = Initialize();
    // Still behind the two that wait, though the script is there now.
    DeliverUrl(u"tavrone://three");
    EXPECT_TRUE(context->Events().empty());
    EXPECT_EQ(Ready(), "tavrone://one");
    EXPECT_EQ(context->Events(),
              (std::vector<json>{UrlEvent("tavrone://two"), UrlEvent("tavrone://three")}));
    EXPECT_EQ(Ready(), nullptr);
    DeliverUrl(u"tavrone://four");
    EXPECT_EQ(context->Events().size(), 3u);
    EXPECT_EQ(context->Events().back(), UrlEvent("tavrone://four"));
  });
}

TEST(UrlBridge, PastTheBoundALinkIsDroppedWithALineOnStderr) {
  RunIsolated([] {
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 65; ++i)
      DeliverUrl(u"tavrone://n/" + platform::Utf8ToUtf16(std::to_string(i)));
    std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(told,
              "tavrone: a link was dropped: 64 links are already waiting for the application\n");
    auto context = Initialize();
    EXPECT_EQ(Ready(), "tavrone://n/0");
    ASSERT_EQ(context->Events().size(), 63u);
    EXPECT_EQ(context->Events().back(), UrlEvent("tavrone://n/63"));
  });
}

TEST(UrlBridge, ReadyWithNothingPendingResolvesWithNull) {
  RunIsolated([] {
    EXPECT_EQ(Ready(), nullptr);
    Initialize();
    EXPECT_EQ(Ready(), nullptr);
  });
}

TEST(UrlBridge, UrlAfterInitialisationIsOneEventAndNotPending) {
  RunIsolated([] {
    auto context = Initialize();
    DeliverUrl(u"tavrone://x/y?q=\u00FC&e=\U0001F600");
    ASSERT_EQ(context->Events().size(), 1u);
    EXPECT_EQ(context->Events()[0], UrlEvent("tavrone://x/y?q=ü&e=😀"));
    EXPECT_EQ(Ready(), nullptr);
  });
}

TEST(UrlBridge, AFailedEmissionDropsThatUrlAndTheNextIsDelivered) {
  RunIsolated([] {
    auto context = Initialize();
    context->FailNextEmission();
    DeliverUrl(u"tavrone://lost");
    DeliverUrl(u"tavrone://next");
    EXPECT_EQ(context->Events(), std::vector<json>{UrlEvent("tavrone://next")});
    EXPECT_EQ(Ready(), nullptr);
  });
}

TEST(UrlBridge, ASecondInitialisationTakesOverTheEvents) {
  RunIsolated([] {
    auto first = Initialize();
    auto second = Initialize();
    DeliverUrl(u"tavrone://after");
    EXPECT_TRUE(first->Events().empty());
    EXPECT_EQ(second->Events(), std::vector<json>{UrlEvent("tavrone://after")});
  });
}

// Emission happens outside the bridge lock: a context that, while emitting,
// waits for another thread to use the bridge must not deadlock.
class ReenteringContext final : public platform::Implements<platform::react::IReactContext> {
 public:
  platform::com_ptr<platform::react::IReactPropertyBag> Properties() override { return nullptr; }
  platform::com_ptr<platform::react::IReactDispatcher> UIDispatcher() override { return nullptr; }
  void EmitJSEvent(std::u16string_view, std::u16string_view,
                   platform::react::JSValueArgWriter const&) override {
    if (nested_.exchange(true)) return;  // the nested delivery's own emission
    auto other = std::async(std::launch::async, [] {
      DeliverUrl(u"tavrone://nested");
      Ready();
    });
    lock_was_free = other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!lock_was_free) _exit(3);  // the other thread is stuck on the lock
  }
  std::atomic<bool> lock_was_free{false};

 private:
  std::atomic<bool> nested_{false};
};

TEST(UrlBridge, TheLockIsNotHeldWhileEmitting) {
  RunIsolated([] {
    auto context = platform::make<ReenteringContext>();
    TavProtocol().Initialize(ReactContext(context));
    DeliverUrl(u"tavrone://outer");
    EXPECT_TRUE(context->lock_was_free);
  });
}

// Deliveries race with initialisations and "ready" calls. No URL is both
// emitted and handed out by "ready", and each is emitted at most once. Also
// run under ThreadSanitizer.
TEST(UrlBridge, ConcurrentDeliveryInitialisationAndReady) {
  RunIsolated([] {
    constexpr int kDeliverers = 4;
    constexpr int kUrlsEach = 200;
    std::mutex record_mutex;
    std::set<std::string> returned;
    std::vector<platform::com_ptr<RecordingContext>> contexts;

    std::vector<std::thread> threads;
    for (int d = 0; d < kDeliverers; ++d) {
      threads.emplace_back([&, d] {
        for (int i = 0; i < kUrlsEach; ++i) {
          std::string url = "tavrone://d" + std::to_string(d) + "/" + std::to_string(i);
          DeliverUrl(std::u16string(url.begin(), url.end()));
        }
      });
    }
    threads.emplace_back([&] {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      for (int i = 0; i < 3; ++i) {
        auto context = Initialize();
        std::lock_guard lock(record_mutex);
        contexts.push_back(context);
      }
    });
    for (int r = 0; r < 2; ++r) {
      threads.emplace_back([&] {
        for (int i = 0; i < 100; ++i) {
          json result = Ready();
          if (result.is_string()) {
            std::lock_guard lock(record_mutex);
            EXPECT_TRUE(returned.insert(result.get<std::string>()).second);
          }
        }
      });
    }
    for (auto& thread : threads) thread.join();

    std::set<std::string> emitted;
    for (auto const& context : contexts) {
      for (json const& event : context->Events()) {
        std::string url = event.at(2).at("url");
        EXPECT_TRUE(emitted.insert(url).second) << url << " emitted twice";
        EXPECT_FALSE(returned.count(url)) << url << " both emitted and returned";
      }
    }
  });
}

}  // namespace
}  // namespace tavrone

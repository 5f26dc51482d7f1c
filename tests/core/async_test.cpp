// The async model: operations complete exactly once, tasks run to their
// first wait before returning, and a wait resumes in the apartment in which
// it began.
#include <gtest/gtest.h>
#include <glib.h>

#include <future>
#include <memory>
#include <optional>
#include <chrono>
#include <thread>

#include "platform/core/async.h"

namespace {

using platform::AsyncCompletion;
using platform::AsyncStatus;
using platform::fire_and_forget;
using platform::IAsyncOperation;

TEST(AsyncOperation, CompletesExactlyOnce) {
  AsyncCompletion<int> completion;
  int handler_calls = 0;
  completion.Operation().Completed([&](auto const&, AsyncStatus status) {
    ++handler_calls;
    EXPECT_EQ(status, AsyncStatus::Completed);
  });
  EXPECT_TRUE(completion.Complete(1));
  EXPECT_FALSE(completion.Complete(2));
  EXPECT_FALSE(completion.Fail(std::make_exception_ptr(std::runtime_error("late"))));
  EXPECT_FALSE(completion.Cancel());
  EXPECT_EQ(handler_calls, 1);
  EXPECT_EQ(completion.Operation().Status(), AsyncStatus::Completed);
  EXPECT_EQ(completion.Operation().GetResults(), 1);
}

fire_and_forget AwaitInto(IAsyncOperation<int> operation, std::vector<std::string>* steps) {
  steps->push_back("started");
  try {
    int value = co_await operation;
    steps->push_back("value " + std::to_string(value));
  } catch (platform::PlatformError const& error) {
    steps->push_back("error " + std::to_string(error.code()) + " " + error.message());
  }
}

TEST(AsyncOperation, ATaskRunsToItsFirstWaitThenResumesOnCompletion) {
  platform::InitializeMultiThreaded();
  AsyncCompletion<int> completion;
  std::vector<std::string> steps;
  AwaitInto(completion.Operation(), &steps);
  EXPECT_EQ(steps, std::vector<std::string>{"started"});
  completion.Complete(7);
  EXPECT_EQ(steps, (std::vector<std::string>{"started", "value 7"}));
}

TEST(AsyncOperation, ErrorAndCancellationRaiseThePlatformError) {
  platform::InitializeMultiThreaded();
  std::vector<std::string> steps;
  AsyncCompletion<int> failing;
  AwaitInto(failing.Operation(), &steps);
  failing.Fail(std::make_exception_ptr(
      platform::PlatformError(platform::status::access_denied, "Permission denied")));
  AsyncCompletion<int> cancelled;
  AwaitInto(cancelled.Operation(), &steps);
  cancelled.Cancel();
  EXPECT_EQ(steps, (std::vector<std::string>{
                       "started", "error " + std::to_string(platform::status::access_denied) +
                                      " Permission denied",
                       "started", "error " + std::to_string(platform::status::cancelled) +
                                      " The operation was canceled by the user."}));
  EXPECT_EQ(cancelled.Operation().ErrorCode(), platform::status::cancelled);
  EXPECT_EQ(failing.Operation().ErrorCode(), platform::status::access_denied);
}

IAsyncOperation<int> Doubled(IAsyncOperation<int> input) { co_return 2 * co_await input; }
IAsyncOperation<int> Failing() {
  platform::ThrowStatus(platform::status::disk_full, "No space left on device");
  co_return 0;
}

TEST(AsyncOperation, CoroutinesReturnOperations) {
  AsyncCompletion<int> input;
  IAsyncOperation<int> doubled = Doubled(input.Operation());
  EXPECT_EQ(doubled.Status(), AsyncStatus::Started);
  input.Complete(21);
  EXPECT_EQ(doubled.GetResults(), 42);

  IAsyncOperation<int> failing = Failing();
  EXPECT_EQ(failing.Status(), AsyncStatus::Error);
  EXPECT_EQ(failing.ErrorCode(), platform::status::disk_full);
}

struct Threads {
  std::thread::id before, after;
  platform::Apartment after_apartment = platform::Apartment::None;
  std::promise<void> done;
};

fire_and_forget WaitForPoolWork(Threads* threads) {
  threads->before = std::this_thread::get_id();
  // The work outlasts the start of the wait, so the wait really suspends
  // (work already done would let the coroutine go on where it is).
  co_await platform::RunOnThreadPool([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return 1;
  });
  threads->after = std::this_thread::get_id();
  threads->after_apartment = platform::CurrentApartment();
  threads->done.set_value();
}

TEST(Apartments, AWaitBegunOnTheUiThreadResumesThere) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  platform::InitializeSingleThreaded();

  Threads threads;
  auto done = threads.done.get_future();
  WaitForPoolWork(&threads);
  while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    g_main_context_iteration(context, TRUE);
  }
  EXPECT_EQ(threads.after, std::this_thread::get_id());
  EXPECT_EQ(threads.after_apartment, platform::Apartment::SingleThreaded);

  platform::Uninitialize();
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

TEST(Apartments, AWaitBegunElsewhereResumesOnTheCompletingThread) {
  platform::InitializeMultiThreaded();
  Threads threads;
  auto done = threads.done.get_future();
  WaitForPoolWork(&threads);
  done.wait();
  EXPECT_NE(threads.after, threads.before);
  EXPECT_EQ(threads.after_apartment, platform::Apartment::MultiThreaded);
}

fire_and_forget MoveToPool(Threads* threads) {
  threads->before = std::this_thread::get_id();
  co_await platform::ResumeBackground();
  threads->after = std::this_thread::get_id();
  threads->after_apartment = platform::CurrentApartment();
  threads->done.set_value();
}

TEST(Apartments, ResumeBackgroundContinuesOnAPoolThread) {
  platform::InitializeMultiThreaded();
  Threads threads;
  auto done = threads.done.get_future();
  MoveToPool(&threads);
  done.wait();
  EXPECT_NE(threads.after, threads.before);
  EXPECT_EQ(threads.after_apartment, platform::Apartment::MultiThreaded);
}

// A UI thread of its own whose loop the test runs and quits.
class UiThread {
 public:
  UiThread() : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
    platform::InitializeSingleThreaded();
    dispatcher_ = platform::CurrentDispatcher();
  }
  ~UiThread() {
    platform::Uninitialize();
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  platform::com_ptr<platform::IDispatcher> const& Dispatcher() const { return dispatcher_; }
  void RunPending() {
    while (g_main_context_iteration(context_, FALSE)) {
    }
  }

 private:
  GMainContext* context_;
  platform::com_ptr<platform::IDispatcher> dispatcher_;
};

TEST(Apartments, PostingToALoopThatHasQuitFailsAndReleasesTheCallback) {
  UiThread ui;
  auto dispatcher = ui.Dispatcher();
  auto token = std::make_shared<int>(0);
  int ran = 0;
  ASSERT_TRUE(dispatcher->Post([token, &ran] { ++ran; }));
  platform::Uninitialize();  // the loop has quit
  EXPECT_EQ(token.use_count(), 1) << "the callback posted before the quit was kept";
  EXPECT_FALSE(dispatcher->Post([token, &ran] { ++ran; }));
  EXPECT_EQ(token.use_count(), 1) << "the refused callback was kept";
  ui.RunPending();
  EXPECT_EQ(ran, 0);
}

TEST(Apartments, AWaitingTaskIsToldWhenItsLoopHasQuit) {
  struct Case {
    char const* name;
    bool complete_before_quit;  // the resumption is queued, or posted after the quit
  } const cases[] = {{"resumption queued, never run", true}, {"resumption posted after the quit", false}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> steps;
    AsyncCompletion<int> completion;
    {
      UiThread ui;
      AwaitInto(completion.Operation(), &steps);
      if (c.complete_before_quit) {
        std::thread([&] { completion.Complete(5); }).join();
      }
      platform::Uninitialize();
    }
    if (!c.complete_before_quit) std::thread([&] { completion.Complete(5); }).join();
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[1], "error " + std::to_string(platform::detail::kApartmentGone) + " " +
                            platform::detail::kApartmentGoneMessage);
  }
}

}  // namespace

TEST(RunAtOnceOrInBackground, AnswersWhereAskedWhenItCanElseOnThePool) {
  struct Case {
    char const* name;
    bool ui_thread;
    bool quick_answers;
    bool quick_throws;
    bool done_on_return;  // over before the call returned, without the pool
    int value;
  } const cases[] = {
      {"quick answer on a worker thread", false, true, false, true, 1},
      {"no quick answer: the full work on the pool", false, false, false, false, 2},
      {"a failing quick answer ends the operation", false, true, true, true, 0},
      {"a UI thread never runs the work itself", true, true, false, false, 2},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<UiThread> ui;
    if (c.ui_thread) {
      ui = std::make_unique<UiThread>();
    } else {
      platform::InitializeMultiThreaded();
    }
    std::promise<bool> full_on_pool;
    auto full_ran = full_on_pool.get_future();
    IAsyncOperation<int> operation = platform::RunAtOnceOrInBackground(
        [&]() -> std::optional<int> {
          if (c.quick_throws) platform::ThrowStatus(platform::status::disk_full);
          if (c.quick_answers) return 1;
          return std::nullopt;
        },
        [&] {
          full_on_pool.set_value(platform::IsThreadPoolThread());
          return 2;
        });
    if (c.done_on_return) {
      EXPECT_NE(operation.Status(), AsyncStatus::Started);
      EXPECT_EQ(full_ran.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the full work ran";
    } else {
      EXPECT_TRUE(full_ran.get()) << "the full work ran off the pool";
      while (operation.Status() == AsyncStatus::Started) std::this_thread::yield();
    }
    if (c.quick_throws) {
      EXPECT_EQ(operation.ErrorCode(), platform::status::disk_full);
    } else {
      EXPECT_EQ(operation.GetResults(), c.value);
    }
    if (!c.ui_thread) platform::Uninitialize();
  }
}

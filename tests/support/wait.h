// Waiting in tests: for an asynchronous operation from a plain thread, and
// for a condition to come true.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/core/async.h"
#include "platform/core/thread_pool.h"

namespace tavrone::testing {

// Blocks until the operation has ended, then gives its result or raises what
// ended it.
template <class T>
T Wait(platform::IAsyncOperation<T> const& operation) {
  std::mutex mutex;
  std::condition_variable done;
  bool ended = false;
  operation.Completed([&](auto const&, platform::AsyncStatus) {
    std::lock_guard lock(mutex);
    ended = true;
    done.notify_one();
  });
  {
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return ended; });
  }
  return operation.GetResults();
}

// Polls the condition until it holds or the time is up; whether it held.
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds every = std::chrono::milliseconds(5)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(every);
  }
}

// Keeps every thread of the worker pool busy for its lifetime.
class HeldPool {
 public:
  HeldPool() {
    unsigned count = platform::ThreadPoolThreadCount();
    for (unsigned i = 0; i < count; ++i) {
      platform::TrySubmitThreadpoolCallback([this] {
        std::unique_lock lock(mutex_);
        ++held_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
        --held_;
        changed_.notify_all();
      });
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return held_ == count; });
  }
  ~HeldPool() {
    std::unique_lock lock(mutex_);
    released_ = true;
    changed_.notify_all();
    // Its threads touch this object until they have let go.
    changed_.wait(lock, [&] { return held_ == 0; });
  }
  HeldPool(HeldPool const&) = delete;
  HeldPool& operator=(HeldPool const&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  unsigned held_ = 0;
  bool released_ = false;
};

// Starts an operation while every pool thread is held, and gives it with
// whether it was over when the call returned. Work handed to the pool cannot
// be over before that is looked at, whatever the scheduler does, so it tells
// whether the work was done where it was asked.
template <class Start>
auto StartWithThePoolHeld(Start start) {
  HeldPool held;
  auto operation = start();
  bool done_on_return = operation.Status() != platform::AsyncStatus::Started;
  return std::pair{operation, done_on_return};
}

}  // namespace tavrone::testing

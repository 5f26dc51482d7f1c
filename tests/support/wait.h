// Waiting in tests: for an asynchronous operation from a plain thread, and
// for a condition to come true.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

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

// Keeps every thread of the worker pool busy until released, so that work
// handed to the pool cannot be over before a test has looked: whether an
// operation is done when the call returns then tells whether it was done
// where it was asked, whatever the scheduler does.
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
    Release();
    // Its threads touch this object until they have let go.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return held_ == 0; });
  }
  HeldPool(HeldPool const&) = delete;
  HeldPool& operator=(HeldPool const&) = delete;

  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  unsigned held_ = 0;
  bool released_ = false;
};

}  // namespace tavrone::testing

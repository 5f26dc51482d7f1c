// Waiting in tests: for an asynchronous operation from a plain thread, and
// for a condition to come true.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/core/async.h"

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

}  // namespace tavrone::testing

#include "platform/core/thread_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/core/apartment.h"
#include "platform/core/platform_error.h"

namespace platform {
namespace {

thread_local bool t_pool_thread = false;

class ThreadPool {
 public:
  ThreadPool() {
    // At least two, so one long job never starves every other continuation.
    unsigned count = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i) {
      try {
        std::thread(&ThreadPool::Run, this).detach();
        ++threads_;
      } catch (std::system_error const&) {
        break;
      }
    }
  }

  bool Submit(std::function<void()> callback) {
    if (threads_ == 0) return false;
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(callback));
    }
    ready_.notify_one();
    return true;
  }

  unsigned ThreadCount() const noexcept { return threads_; }

 private:
  void Run() {
    InitializeMultiThreaded();
    t_pool_thread = true;
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !queue_.empty(); });
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      try {
        job();
      } catch (...) {
        // A pool callback has no caller to report to.
        FailFastFromCurrentException();
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  unsigned threads_ = 0;
};

ThreadPool& Pool() {
  // Never destroyed: detached workers may still be waiting on it at exit.
  static ThreadPool* pool = new ThreadPool();
  return *pool;
}

}  // namespace

bool TrySubmitThreadpoolCallback(std::function<void()> callback) {
  return Pool().Submit(std::move(callback));
}

bool IsThreadPoolThread() noexcept { return t_pool_thread; }

unsigned ThreadPoolThreadCount() { return Pool().ThreadCount(); }

}  // namespace platform

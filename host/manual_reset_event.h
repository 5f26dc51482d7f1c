// An event that stays set once set, releasing every waiter.
#pragma once

#include <condition_variable>
#include <mutex>

namespace tavrone {

class ManualResetEvent {
 public:
  void Set() {
    {
      std::lock_guard lock(mutex_);
      set_ = true;
    }
    changed_.notify_all();
  }

  // Waits, without a time-out, until the event is set.
  void Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

}  // namespace tavrone

#include "platform/react/module_thread.h"

#include "platform/core/apartment.h"
#include "platform/core/platform_error.h"

namespace platform::react {

ModuleThread::ModuleThread() : thread_(&ModuleThread::Run, this) {}

ModuleThread::~ModuleThread() { Stop(nullptr); }

bool ModuleThread::Post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
  return true;
}

void ModuleThread::Stop(std::function<void()> last) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    last_ = std::move(last);
  }
  ready_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void ModuleThread::Run() {
  InitializeMultiThreaded();
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (stopping_) break;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      job();
    } catch (...) {
      // Jobs are boundaries of their own; one that lets an exception out is
      // a bug that must not be mistaken for a finished call.
      FailFastFromCurrentException();
    }
  }
  std::deque<std::function<void()>> dropped;
  std::function<void()> last;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(jobs_);
    last = std::move(last_);
  }
  // What the dropped jobs hold is released here, on the module thread.
  dropped.clear();
  if (last) last();
  Uninitialize();
}

}  // namespace platform::react

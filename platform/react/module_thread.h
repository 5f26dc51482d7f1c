// The one thread on which the script's native side runs: the package
// operation, the module providers, the initializers and every method
// delegate. Script messages arrive on the UI thread and are handed here in
// the order they came, so module code never runs its first steps on the UI
// thread and never runs on two threads at once. The thread is a
// multi-threaded apartment thread: work that waits here resumes on whichever
// thread completes it.
//
// Implemented in module_thread.cpp.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform::react {

class ModuleThread {
 public:
  ModuleThread();
  ModuleThread(ModuleThread const&) = delete;
  ModuleThread& operator=(ModuleThread const&) = delete;
  ~ModuleThread();

  // Queues the job; false (and the job dropped) once Stop has begun.
  bool Post(std::function<void()> job);

  // Drops the jobs still queued, runs `last` on the thread and waits for the
  // thread to end. Later calls do nothing.
  void Stop(std::function<void()> last);

  bool IsCurrent() const noexcept { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::function<void()> last_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace platform::react

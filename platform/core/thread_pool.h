// The process's one worker pool, sized to the cores. Its threads are
// multi-threaded apartment threads; they live until the process ends.
//
// Implemented in thread_pool.cpp.
#pragma once

#include <functional>

namespace platform {

// Queues the callback on the pool. False when the pool refuses it (it could
// not start a single thread); the callback is then released unrun.
bool TrySubmitThreadpoolCallback(std::function<void()> callback);

// True on the pool's own threads.
bool IsThreadPoolThread() noexcept;

// How many threads the pool runs.
unsigned ThreadPoolThreadCount();

}  // namespace platform

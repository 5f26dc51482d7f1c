// Thread-bound code names its thread in a check instead of a comment. In
// debug builds and in builds that run the tests (TAVRONE_THREAD_CHECKS), a
// call on the wrong thread aborts at once with a message naming the thread
// it belongs to and the place of the check, so it fails a test instead of
// racing; other builds compile the checks away, their condition unread.
// Implemented in thread_checks.cpp.
//
//   TAVRONE_CHECK_ON_UI_THREAD();
//       the thread of the single-threaded apartment (apartment.h): the one
//       that runs the window and the UI dispatcher's main context
//   TAVRONE_CHECK_THREAD(module_thread_.IsCurrent(), "the module thread");
//       any other thread, by a condition of its owner's
#pragma once

#include <source_location>

namespace platform {

// Whether the calling thread is the UI thread: the single-threaded
// apartment's.
bool IsUiThread() noexcept;

// Prints "<file>:<line>: <function> runs on <thread> only, and was called on
// another thread" and aborts.
[[noreturn]] void FailThreadCheck(char const* thread, std::source_location where) noexcept;

}  // namespace platform

#if defined(TAVRONE_THREAD_CHECKS) && TAVRONE_THREAD_CHECKS
#define TAVRONE_CHECK_THREAD(on_that_thread, thread_name) \
  ((on_that_thread) ? static_cast<void>(0)                \
                    : ::platform::FailThreadCheck(thread_name, std::source_location::current()))
#else
#define TAVRONE_CHECK_THREAD(on_that_thread, thread_name) static_cast<void>(0)
#endif

#define TAVRONE_CHECK_ON_UI_THREAD() TAVRONE_CHECK_THREAD(::platform::IsUiThread(), "the UI thread")

// Asynchronous platform operations and the coroutine types built on them.
//
// An operation completes exactly once: with its result, with an error (the
// exception that ended it) or cancelled. Whoever awaits it resumes in the
// apartment in which the wait began: a wait begun on a single-threaded (UI)
// thread resumes on that thread, through its dispatcher; a wait begun anywhere
// else resumes on the thread that completed the operation.
//
// IAsyncOperation<T> (and IAsyncAction, its void form) is both what platform
// operations return and a coroutine return type; such a coroutine starts at
// once on the calling thread, like every task here. fire_and_forget starts a
// coroutine that nobody waits for; an exception escaping it ends the process.
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/core/apartment.h"
#include "platform/core/platform_error.h"
#include "platform/core/thread_pool.h"

namespace platform {

enum class AsyncStatus { Started = 0, Completed = 1, Canceled = 2, Error = 3 };

namespace detail {

template <class T>
struct Stored {
  std::optional<T> value;
};
template <>
struct Stored<void> {};

template <class T>
class AsyncState {
 public:
  using Handler = std::function<void(AsyncStatus)>;

  AsyncStatus Status() {
    std::lock_guard lock(mutex_);
    return status_;
  }

  // Runs the handler once the operation has ended: at once, on the calling
  // thread, when it already has. Only one handler may be set.
  void SetCompleted(Handler handler) {
    std::unique_lock lock(mutex_);
    if (status_ == AsyncStatus::Started) {
      handler_ = std::move(handler);
      return;
    }
    AsyncStatus status = status_;
    lock.unlock();
    handler(status);
  }

  // Like SetCompleted, but false (and the handler dropped) when the operation
  // has already ended, so an awaiter can go on without suspending.
  bool TrySetCompleted(Handler handler) {
    std::lock_guard lock(mutex_);
    if (status_ != AsyncStatus::Started) return false;
    handler_ = std::move(handler);
    return true;
  }

  template <class... V>
  bool Complete(V&&... value) {
    std::unique_lock lock(mutex_);
    if (status_ != AsyncStatus::Started) return false;
    if constexpr (!std::is_void_v<T>) stored_.value.emplace(std::forward<V>(value)...);
    return Finish(AsyncStatus::Completed, lock);
  }

  bool Fail(std::exception_ptr error) {
    std::unique_lock lock(mutex_);
    if (status_ != AsyncStatus::Started) return false;
    error_ = std::move(error);
    return Finish(AsyncStatus::Error, lock);
  }

  bool Cancel() {
    std::unique_lock lock(mutex_);
    if (status_ != AsyncStatus::Started) return false;
    return Finish(AsyncStatus::Canceled, lock);
  }

  // The error status of an operation that ended in error, else 0.
  hresult ErrorCode() {
    std::exception_ptr error;
    {
      std::lock_guard lock(mutex_);
      if (status_ == AsyncStatus::Canceled) return status::cancelled;
      error = error_;
    }
    if (!error) return status::ok;
    try {
      std::rethrow_exception(error);
    } catch (...) {
      return StatusFromCurrentException();
    }
  }

  // The result; raises what ended the operation otherwise. Moves the value
  // out, so it is meant to be called once.
  T TakeResults(std::source_location where) {
    std::unique_lock lock(mutex_);
    switch (status_) {
      case AsyncStatus::Completed:
        if constexpr (std::is_void_v<T>) {
          return;
        } else {
          return std::move(*stored_.value);
        }
      case AsyncStatus::Error: {
        std::exception_ptr error = error_;
        lock.unlock();
        std::rethrow_exception(error);
      }
      case AsyncStatus::Canceled:
        lock.unlock();
        ThrowStatus(status::cancelled, {}, where);
      case AsyncStatus::Started:
        break;
    }
    lock.unlock();
    ThrowStatus(status::illegal_method_call, {}, where);
  }

 private:
  bool Finish(AsyncStatus status, std::unique_lock<std::mutex>& lock) {
    status_ = status;
    Handler handler = std::move(handler_);
    handler_ = nullptr;
    lock.unlock();
    if (handler) handler(status);
    return true;
  }

  std::mutex mutex_;
  AsyncStatus status_ = AsyncStatus::Started;
  Stored<T> stored_;
  std::exception_ptr error_;
  Handler handler_;
};

// What a coroutine raises when the thread it waited to go back to has ended
// its loop (RPC_E_DISCONNECTED, as the system answers for a gone apartment).
inline constexpr hresult kApartmentGone = static_cast<hresult>(0x80010108);
inline constexpr char kApartmentGoneMessage[] =
    "The thread this task was to continue on has ended its message loop.";

// One resumption posted to a dispatcher. Run, it resumes the coroutine there;
// released unrun (the loop has quit, or the post was refused), it resumes
// the coroutine where it is released with *gone set, so that the coroutine
// raises kApartmentGone rather than wait for ever.
class Resumption {
 public:
  Resumption(std::coroutine_handle<> handle, bool* gone) : handle_(handle), gone_(gone) {}
  Resumption(Resumption const&) = delete;
  Resumption& operator=(Resumption const&) = delete;
  ~Resumption() {
    if (!handle_) return;
    *gone_ = true;
    std::exchange(handle_, nullptr).resume();
  }
  void Run() { std::exchange(handle_, nullptr).resume(); }

 private:
  std::coroutine_handle<> handle_;
  bool* gone_;
};

// Resumes a coroutine in the apartment in which it began to wait.
class ApartmentResumer {
 public:
  ApartmentResumer() : dispatcher_(CurrentDispatcher()) {}

  // gone points into the waiting awaiter, which lives until the resumption.
  void Resume(std::coroutine_handle<> handle, bool* gone) const {
    if (dispatcher_ && !dispatcher_->HasThreadAccess()) {
      auto resumption = std::make_shared<Resumption>(handle, gone);
      dispatcher_->Post([resumption] { resumption->Run(); });
      // Refused or not, the last owner of the resumption resumes it.
      return;
    }
    handle.resume();
  }

 private:
  com_ptr<IDispatcher> dispatcher_;
};

template <class T>
class AsyncPromise;

}  // namespace detail

template <class T>
class IAsyncOperation {
 public:
  using promise_type = detail::AsyncPromise<T>;
  using State = detail::AsyncState<T>;

  IAsyncOperation() = default;
  explicit IAsyncOperation(std::shared_ptr<State> state) : state_(std::move(state)) {}

  explicit operator bool() const noexcept { return state_ != nullptr; }

  AsyncStatus Status() const { return state_->Status(); }
  hresult ErrorCode() const { return state_->ErrorCode(); }
  // The handler runs once, on the completing thread (or at once when done).
  void Completed(std::function<void(IAsyncOperation const&, AsyncStatus)> handler) const {
    state_->SetCompleted([self = *this, handler = std::move(handler)](AsyncStatus status) {
      handler(self, status);
    });
  }
  T GetResults(std::source_location where = std::source_location::current()) const {
    return state_->TakeResults(where);
  }
  void Cancel() const { state_->Cancel(); }

  auto operator co_await() const& noexcept { return Awaiter{state_, {}, false}; }

 private:
  struct Awaiter {
    std::shared_ptr<State> state;
    detail::ApartmentResumer resumer;
    bool apartment_gone = false;

    bool await_ready() const { return state->Status() != AsyncStatus::Started; }
    bool await_suspend(std::coroutine_handle<> handle) {
      return state->TrySetCompleted([handle, resumer = resumer, gone = &apartment_gone](AsyncStatus) {
        resumer.Resume(handle, gone);
      });
    }
    T await_resume() {
      if (apartment_gone) ThrowStatus(detail::kApartmentGone, detail::kApartmentGoneMessage);
      return state->TakeResults(std::source_location::current());
    }
  };

  std::shared_ptr<State> state_;
};

using IAsyncAction = IAsyncOperation<void>;

// The completing side of an operation the platform runs by other means (a
// callback from a toolkit, a socket thread).
template <class T>
class AsyncCompletion {
 public:
  AsyncCompletion() : state_(std::make_shared<detail::AsyncState<T>>()) {}

  IAsyncOperation<T> Operation() const { return IAsyncOperation<T>(state_); }

  template <class... V>
  bool Complete(V&&... value) const {
    return state_->Complete(std::forward<V>(value)...);
  }
  bool Fail(std::exception_ptr error) const { return state_->Fail(std::move(error)); }
  bool Cancel() const { return state_->Cancel(); }

 private:
  std::shared_ptr<detail::AsyncState<T>> state_;
};

namespace detail {

template <class T>
class AsyncPromiseBase {
 public:
  AsyncPromiseBase() : state_(std::make_shared<AsyncState<T>>()) {}

  IAsyncOperation<T> get_return_object() { return IAsyncOperation<T>(state_); }
  std::suspend_never initial_suspend() noexcept { return {}; }
  std::suspend_never final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { state_->Fail(std::current_exception()); }

 protected:
  std::shared_ptr<AsyncState<T>> state_;
};

template <class T>
class AsyncPromise : public AsyncPromiseBase<T> {
 public:
  template <class V>
  void return_value(V&& value) {
    this->state_->Complete(std::forward<V>(value));
  }
};

template <>
class AsyncPromise<void> : public AsyncPromiseBase<void> {
 public:
  void return_void() { state_->Complete(); }
};

}  // namespace detail

// A coroutine that the caller starts and does not wait for. It runs until its
// first wait before the call returns, and frees itself when it ends.
struct fire_and_forget {
  struct promise_type {
    fire_and_forget get_return_object() const noexcept { return {}; }
    std::suspend_never initial_suspend() const noexcept { return {}; }
    std::suspend_never final_suspend() const noexcept { return {}; }
    void return_void() const noexcept {}
    void unhandled_exception() const noexcept { FailFastFromCurrentException(); }
  };
};

// Runs the work on the worker pool; the operation ends with its result or
// with the exception that escaped it.
template <class F>
auto RunOnThreadPool(F work) -> IAsyncOperation<std::invoke_result_t<F>> {
  using T = std::invoke_result_t<F>;
  AsyncCompletion<T> completion;
  bool submitted = TrySubmitThreadpoolCallback([completion, work = std::move(work)]() mutable {
    try {
      if constexpr (std::is_void_v<T>) {
        work();
        completion.Complete();
      } else {
        completion.Complete(work());
      }
    } catch (...) {
      completion.Fail(std::current_exception());
    }
  });
  if (!submitted) {
    completion.Fail(std::make_exception_ptr(
        PlatformError(status::from_win32(8), "the worker pool refused the work")));
  }
  return completion.Operation();
}

// Like RunOnThreadPool, but on a pool thread the work runs at once and the
// operation is over when this returns: a task that already left its
// caller's thread does not hop from one pool thread to another for each step.
// For blocking work that takes no lock its caller may hold.
template <class F>
auto RunInBackground(F work) -> IAsyncOperation<std::invoke_result_t<F>> {
  using T = std::invoke_result_t<F>;
  if (!IsThreadPoolThread()) return RunOnThreadPool(std::move(work));
  AsyncCompletion<T> completion;
  try {
    if constexpr (std::is_void_v<T>) {
      work();
      completion.Complete();
    } else {
      completion.Complete(work());
    }
  } catch (...) {
    completion.Fail(std::current_exception());
  }
  return completion.Operation();
}

// Whether the calling thread may do a short piece of blocking-free work
// itself: any thread but a single-threaded (UI) one, whose loop must keep
// turning whatever the work costs.
inline bool MayRunAtOnce() noexcept { return CurrentApartment() != Apartment::SingleThreaded; }

// An operation over before it is returned when the calling thread may run
// it at once and `quick` can give its result without waiting (for the disk,
// or for something not made yet); otherwise `full` runs in the background as
// RunInBackground runs it. `quick` returns std::optional<T>, empty when it
// would have to wait; an exception from it ends the operation with that
// exception. On a pool thread `full` runs at once.
//
// A hand-over to the pool and back costs more than a read from the page
// cache: what the caches can answer is answered where it is asked.
template <class Quick, class Full>
auto RunAtOnceOrInBackground(Quick quick, Full full) -> IAsyncOperation<std::invoke_result_t<Full>> {
  using T = std::invoke_result_t<Full>;
  static_assert(!std::is_void_v<T>, "a quick result is a value");
  if (IsThreadPoolThread() || !MayRunAtOnce()) return RunInBackground(std::move(full));
  AsyncCompletion<T> completion;
  try {
    std::optional<T> value = quick();
    if (!value) return RunOnThreadPool(std::move(full));
    completion.Complete(std::move(*value));
  } catch (...) {
    completion.Fail(std::current_exception());
  }
  return completion.Operation();
}

// co_await ResumeBackground() continues the coroutine on a worker pool
// thread. A refused submission raises the platform error.
struct ResumeBackground {
  bool refused = false;
  std::source_location where;

  explicit ResumeBackground(std::source_location at = std::source_location::current())
      : where(at) {}

  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> handle) {
    // Once submitted, the coroutine may already run (and end, freeing this
    // awaiter) on a pool thread: touch nothing of it after a success.
    if (TrySubmitThreadpoolCallback([handle] { handle.resume(); })) return true;
    refused = true;
    return false;
  }
  void await_resume() const {
    if (refused) ThrowStatus(status::from_win32(8), "the worker pool refused the work", where);
  }
};

// co_await ResumeOn(dispatcher) continues the coroutine on the dispatcher's
// thread (at once when already there). When that thread's loop has quit, the
// coroutine goes on where it is and raises kApartmentGone.
struct ResumeOn {
  com_ptr<IDispatcher> dispatcher;
  bool gone = false;

  bool await_ready() const noexcept { return dispatcher->HasThreadAccess(); }
  void await_suspend(std::coroutine_handle<> handle) {
    auto resumption = std::make_shared<detail::Resumption>(handle, &gone);
    dispatcher->Post([resumption] { resumption->Run(); });
  }
  void await_resume() const {
    if (gone) ThrowStatus(detail::kApartmentGone, detail::kApartmentGoneMessage);
  }
};

}  // namespace platform

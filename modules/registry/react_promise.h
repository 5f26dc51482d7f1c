// The handle through which a module member settles the script's promise.
//
// All copies share one settlement state (0 pending, 1 resolved, 2 rejected)
// and each holds its own reference on the result writer and the two
// callbacks. The first resolve or reject wins by one compare-and-exchange;
// every later one, on any copy and any thread, does nothing. Dropping the
// last copy of a pending promise rejects it with "Promise destroyed.".
//
// Implemented in react_promise.cpp.
#pragma once

#include <atomic>
#include <cstdint>

#include "modules/registry/js_value.h"

namespace tavrone {

using platform::react::IJSValueWriterPtr;
using platform::react::MethodResultCallback;

class ReactPromiseBase {
 public:
  enum class State : std::uint32_t { Pending = 0, Resolved = 1, Rejected = 2 };

  ReactPromiseBase(IJSValueWriterPtr writer, MethodResultCallback resolve,
                   MethodResultCallback reject);
  ReactPromiseBase(ReactPromiseBase const& other) noexcept;
  ReactPromiseBase(ReactPromiseBase&& other) noexcept;
  ReactPromiseBase& operator=(ReactPromiseBase const&) = delete;
  ReactPromiseBase& operator=(ReactPromiseBase&&) = delete;
  ~ReactPromiseBase();

  // Rejects with code "EUNSPECIFIED", the message (UTF-8) and null user
  // information. A failing writer or callback raises the platform error; the
  // promise stays settled.
  void Reject(char const* message) const;
  // The same with a code of the module's own, for packages whose errors
  // carry one.
  void Reject(char const* code, char const* message) const;

  State CurrentState() const noexcept;

 protected:
  // True for the one call that moves the state from pending to the given one.
  bool TrySettle(State to) const noexcept;
  void WriteRejection(char const* code, char const* message) const;

  IJSValueWriterPtr writer_;
  MethodResultCallback resolve_;
  MethodResultCallback reject_;

 private:
  struct Shared {
    std::atomic<std::uint32_t> state{0};
    std::atomic<std::uint32_t> handles{1};
  };
  Shared* shared_;
};

template <class T>
class ReactPromise;

template <>
class ReactPromise<JSValue> : public ReactPromiseBase {
 public:
  using ReactPromiseBase::ReactPromiseBase;
  // Resolves with the value: the writer receives an array of that one value.
  // A value handed over as an rvalue gives its strings up to the writer.
  void Resolve(JSValue const& value) const;
  void Resolve(JSValue&& value) const;
};

template <>
class ReactPromise<void> : public ReactPromiseBase {
 public:
  using ReactPromiseBase::ReactPromiseBase;
  // Resolves with null.
  void Resolve() const;
};

}  // namespace tavrone

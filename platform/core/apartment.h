// Apartments: every thread carries a marker. The UI thread is single-threaded:
// work that began waiting there resumes there, posted through its dispatcher
// (its GLib main context). Every other thread is multi-threaded: work resumes
// on whichever thread completed the operation it waited for.
//
// Implemented in apartment.cpp.
#pragma once

#include <functional>

#include "platform/core/com_ptr.h"

namespace platform {

enum class Apartment { None, MultiThreaded, SingleThreaded };

// Runs callbacks on the thread that owns it, one at a time, in the order in
// which they were posted.
struct IDispatcher : virtual IInspectable {
  // False when the callback can no longer run (the owning loop is gone); the
  // callback is then released without being called.
  virtual bool Post(std::function<void()> callback) = 0;
  virtual bool HasThreadAccess() const noexcept = 0;
};

// Joins the calling thread to the multi-threaded apartment.
void InitializeMultiThreaded();
// Makes the calling thread single-threaded; work that begins waiting here
// resumes through the dispatcher of the thread's GLib main context (the
// thread-default context, else the global default one).
void InitializeSingleThreaded();
// Leaves the apartment; the thread is unmarked again.
void Uninitialize() noexcept;

Apartment CurrentApartment() noexcept;

// The dispatcher of the calling thread when it is single-threaded, else empty.
com_ptr<IDispatcher> CurrentDispatcher() noexcept;

// A dispatcher over the calling thread's GLib main context (thread-default,
// else the global default). Posting wakes the context; the callbacks run when
// the thread iterates it.
com_ptr<IDispatcher> DispatcherForCurrentMainContext();

}  // namespace platform

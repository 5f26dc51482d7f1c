// Owner windows for the platform's dialogs.
//
// A window handle is the address of the toolkit's window object (the
// GtkWindow), which is also the number the React host records as its
// top-level window id. It is only ever compared against the live windows,
// never dereferenced on trust, so a stale or foreign number simply names no
// window.
//
// Implemented in window_interop.cpp.
#pragma once

#include "platform/core/com_ptr.h"

namespace platform {

struct WindowHandleTag;
using HWND = WindowHandleTag*;

// Implemented by objects that show a dialog and need to know which window
// owns it. The dialog is made modal for, and kept above, that window.
struct IInitializeWithWindow : virtual IInspectable {
  // A null or unknown handle leaves the dialog without an owner. Answers
  // ok; a caller that cannot act on the status may ignore it.
  virtual hresult Initialize(HWND owner) noexcept = 0;
};

// What the toolkit knows about the calling thread's windows. The picker
// library's class factory answers it, since that is the library that speaks
// to the toolkit; a process whose factories do not answer it has no window.
struct IActiveWindowSource : virtual IInspectable {
  // The calling thread's active top-level window, or null.
  virtual HWND ActiveWindow() noexcept = 0;
};

// The active window of the calling (UI) thread, or null when it has none.
HWND GetActiveWindow() noexcept;

}  // namespace platform

// What a desktop expects of an application's main window beyond showing
// its content:
// - it opens at the size and maximized state it was closed with
//   (window_state.h), fitted to the monitor it opens on;
// - it cannot be made smaller than the size at which an app's layout still
//   works, so a header is never cut to a logo;
// - Ctrl+Q and Ctrl+W close it, as the only window of the application,
//   on any keyboard layout (the key that gives Q in another layout of the
//   keyboard counts where the one in use has no Latin letters), unless the
//   page took the key for itself: the web view sees every key
//   first and hands back those the page left alone (its keydown not
//   cancelled), and only those reach the window's own shortcuts.
//
// Implemented in window_manners.cpp.
#pragma once

#include "platform/react/desktop/window_state.h"

typedef struct _GtkWindow GtkWindow;

namespace platform::react {

// UI thread: closes the window as the user would, through its delete-event.
// A window not shown yet (the page closed it before its first frame) is
// destroyed instead, from the main loop as a close would be: GTK ignores a
// close of a window it never realized.
void CloseWindow(GtkWindow* window);

class WindowManners {
 public:
  // The smallest window at which the demo's two panels and header still fit.
  static constexpr int kMinWidth = 560;
  static constexpr int kMinHeight = 400;

  // UI thread, before the window is first shown and after the application's
  // own default size is set, which the saved state replaces.
  WindowManners(GtkWindow* window, WindowStateFile file);
  // UI thread. Lets go of the window if it is still there.
  ~WindowManners();
  WindowManners(WindowManners const&) = delete;
  WindowManners& operator=(WindowManners const&) = delete;

 private:
  void Restore();
  void Follow();

  GtkWindow* window_;  // nullptr once destroyed
  WindowStateFile file_;
  WindowState state_;
  bool shown_ = false;
  bool saved_ = false;
};

}  // namespace platform::react

// The window appears with the application's first screen in it, never as an
// empty rectangle that fills in a moment later.
//
// It is kept unshown until the page has something to show: the app's root
// element has content, or the document is one of the host's own (the error
// page) or the bridge's error screen is up. A page that never gets there (a
// bundle that hangs, a script that renders nothing) does not keep the window
// away: after kLongestWaitMs it is shown as it is.
//
// The page says so from the host's script world (page_manners.h), which the
// page's own scripts cannot reach, so the page can neither hold the window
// back nor fake the moment. The desktop's startup notification (the busy
// pointer, the launcher's spinner) ends when the window is shown: GTK ends it
// as the window maps, with the id the launcher gave (LaunchToken,
// process_environment.h).
//
// Implemented in first_frame.cpp.
#pragma once

#include <string>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;

namespace platform::react {

// UI thread, before the page loads: the page says when it has something to
// show.
void WatchForFirstFrame(WebKitUserContentManager* content);

class FirstFrame {
 public:
  // Long enough for a first screen on a loaded machine (half a second is
  // usual), short enough that a start that has gone wrong is seen.
  static constexpr unsigned kLongestWaitMs = 3000;

  // UI thread, once the view is in the window (the page may be loading): the
  // window is shown (with gtk_widget_show_all) once the page has something
  // to show. The startup notification id, when the launcher gave one, goes
  // with the window.
  FirstFrame(GtkWindow* window, WebKitWebView* web_view, std::string const& startup_id);
  // UI thread.
  ~FirstFrame();
  FirstFrame(FirstFrame const&) = delete;
  FirstFrame& operator=(FirstFrame const&) = delete;

  // UI thread: shows the window now, if it is not shown yet.
  void Show();

 private:
  GtkWindow* window_;  // nullptr once destroyed
  WebKitUserContentManager* content_;  // a reference of its own: the view may go first
  unsigned timeout_ = 0;
  unsigned long message_handler_ = 0;
  bool shown_ = false;
};

}  // namespace platform::react

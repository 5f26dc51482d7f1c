// Start-up and memory settings of the window's web view, around the toolkit's
// start:
//
//   WebViewTuning tuning;          // before gtk_init: facts known without a display
//   gtk_init_check(...);
//   tuning.DisplayOpened();        // the display's facts; the choice is final
//   tuning.Apply(context, settings);
//
// When the choice to draw without GL is known before the display opens, GDK
// is told not to probe GLX while it opens the display: the probe loads the
// GL driver (for Mesa's software renderer, LLVM with it) into the UI process
// for a GL context the window never makes, and on a software renderer it is
// the slowest part of the toolkit's start. WebKit, too, would load the driver
// here for a GL display the UI process does not use when it draws without
// compositing; it is left without one (see KeepGlOutOfThisProcess).
//
// The choice and its reason go to the debug log (G_MESSAGES_DEBUG=tavrone).
//
// Implemented in web_view_tuning.cpp.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/react/acceleration_policy.h"

namespace platform::react {

class WebViewTuning {
 public:
  WebViewTuning();
  WebViewTuning(WebViewTuning const&) = delete;
  WebViewTuning& operator=(WebViewTuning const&) = delete;
  ~WebViewTuning();

  // UI thread, once the toolkit has opened the default display.
  void DisplayOpened();

  // The acceleration policy and the memory settings of a single-page app;
  // after the first settings object has been made.
  void Apply(WebKitWebContext* context, WebKitSettings* settings);

  AccelerationChoice const& Choice() const { return choice_; }

 private:
  DisplayFacts facts_;
  AccelerationChoice choice_;
  bool set_gdk_gl_ = false;
  bool set_webkit_compositing_ = false;
  long probe_microseconds_ = 0;
};

}  // namespace platform::react

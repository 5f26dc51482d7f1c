// The desktop side of the app window that the script hears of as events,
// through RCTDeviceEventEmitter, and that the host's own modules
// (host_modules.h) work on. Implemented in desktop_services.cpp.
//
//   "appearanceChanged" {colorScheme}   the desktop's preference changed
//   "appStateFocusChange" hasFocus      the window gained or lost the focus
//   "hardwareBackPress"                 the mouse's back button
//   "clipboardChanged"                  the desktop clipboard has a new owner
//
// The host puts the services in the instance's property bag under
// kPropertyName, where the host modules find them (From) on the UI thread.
// Every member but From and the destructor runs on the UI thread. The bag,
// and the services with it, may be let go of last by a module's context on
// the module thread: Detach, on the UI thread, lets go of everything of the
// toolkit's first.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/core/com_ptr.h"
#include "platform/react/module_interfaces.h"
#include "platform/react/react_context.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace platform::react {

class DesktopServices final : public Implements<IInspectable> {
 public:
  static constexpr std::u16string_view kPropertyName = u"Tavrone.DesktopServices";

  DesktopServices();
  ~DesktopServices() override;

  // Any thread: the services the host keeps in the property bag, or null.
  static com_ptr<DesktopServices> From(ReactPropertyBag const& properties);

  // The window and web view the services work on, and the context events
  // go out through. Connects the window's focus, the mouse's back button,
  // the page's own dialogs, the clipboard's owner and the colour-scheme watch.
  void Attach(GtkWindow* window, WebKitWebView* web_view, com_ptr<IReactContext> context);
  // The window is going; nothing more is shown or emitted.
  void Detach();

  // The app window; nullptr before Attach and once it has gone.
  GtkWindow* Window() const;
  // The desktop's colour scheme, "dark" or "light".
  std::string ColorScheme() const;

 private:
  struct Ui;
  std::unique_ptr<Ui> ui_;
};

}  // namespace platform::react

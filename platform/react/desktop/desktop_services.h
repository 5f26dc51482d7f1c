// The desktop's services to the script, as built-in modules of the host:
// what React Native's own script side reaches through its core native
// modules, here answered by GTK and GIO.
//
//   AlertManager.showAlert(config)  a native dialog over the app window;
//       resolves {action: "buttonClicked", index} or {action: "dismissed"}
//   LinkingManager.openURL(url)     the desktop's default handler, for http,
//       https and mailto only; other schemes reject with a message naming the
//       allowed ones
//   LinkingManager.canOpenURL(url)  whether openURL would hand it over
//   Clipboard.getString() / setString(text)   the desktop clipboard
//   Appearance.getColorScheme()     "dark" or "light"
// and the events, through RCTDeviceEventEmitter:
//   "appearanceChanged" {colorScheme}   the desktop's preference changed
//   "appStateFocusChange" hasFocus      the window gained or lost the focus
//   "hardwareBackPress"                 the mouse's back button
//
// They join the module table beside the application's packages, made by
// the same builders and called on the module thread, so the script reaches
// them like any other module; every toolkit call is posted to the UI thread.
#pragma once

#include <memory>

#include "platform/core/apartment.h"
#include "platform/react/module_interfaces.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace platform::react {

class DesktopServices : public std::enable_shared_from_this<DesktopServices> {
 public:
  // UI thread.
  static std::shared_ptr<DesktopServices> Create(com_ptr<IDispatcher> ui_thread);
  ~DesktopServices();

  // The package that announces the modules above; holds the services weakly.
  com_ptr<IReactPackageProvider> PackageProvider();

  // UI thread: the window and web view the services work on, and the context
  // events go out through. Connects the window's focus, the mouse's back
  // button, the page's own dialogs and the colour-scheme watch.
  void Attach(GtkWindow* window, WebKitWebView* web_view, com_ptr<IReactContext> context);
  // UI thread: the window is going; nothing more is shown or emitted.
  void Detach();

 private:
  struct Ui;
  explicit DesktopServices(com_ptr<IDispatcher> ui_thread);

  com_ptr<IDispatcher> ui_thread_;
  // UI thread only.
  std::unique_ptr<Ui> ui_;
};

}  // namespace platform::react

// The host's own modules: what React Native's script side reaches through
// its core native modules, here answered by GTK and GIO. Implemented in
// host_modules.cpp.
//
//   AlertManager.showAlert(config)  a native dialog over the app window;
//       resolves {action: "buttonClicked", index} or {action: "dismissed"}
//   LinkingManager.openURL(url)     the desktop's default handler, for http,
//       https and mailto only; other schemes reject with a message naming the
//       allowed ones
//   LinkingManager.canOpenURL(url)  whether openURL would hand it over
//   Clipboard.getString() / setString(text)   the desktop clipboard
//   Appearance.getColorScheme()     "dark" or "light"
//   TavFiles                        the app's document and cache folders
//       (files_module.h)
// (their events come from DesktopServices, desktop_services.h).
//
// They are written as the application's modules are, plain classes whose
// members take typed arguments and a promise, declared with the registry's
// glue (modules/registry/module_provider.h): one frame and one set of
// argument rules for every module the script calls. They register on the
// script bridge beside the application's packages (ScriptBridge::Create),
// and run on the module thread; every toolkit call is posted to the UI
// thread, where the window's DesktopServices is found in the instance's
// property bag.
#pragma once

#include <vector>

#include "platform/react/script_bridge.h"

namespace platform::react {

// The modules above, for ScriptBridge::Create.
std::vector<ScriptBridge::HostModule> DesktopHostModules();

}  // namespace platform::react

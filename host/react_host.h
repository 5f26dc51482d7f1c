// The React host: configures the script host for a release build, points it
// at the bundle beside the executable, registers the two package providers,
// titles and sizes the window, names the root component and runs the
// application until its window closes.
//
// Implemented in react_host.cpp.
#pragma once

#include <string>
#include <string_view>

#include "platform/app_instance/activation_arguments.h"

namespace tavrone {

// Runs on the entry thread, which becomes the UI thread; returns when the
// application has ended. Nothing here catches: a failing step ends the
// process before any window is shown.
void RunReactHost();

// Any thread, for each launch handed over to the main instance: ends the
// desktop's busy pointer or spinner for it, on the UI thread, with the token
// the desktop gave the launch (a click in its dock or menu, a link opened
// from another program). When the launch's link reached the app
// (bring_forward), the window also comes forward with that token (on
// Wayland the only way the compositor lets it rise), so the user sees what
// the link opened; any other launch leaves the window as it is, since the
// main instance ignores it (on Wayland its feedback then ends only at the
// compositor's time-out: the activation protocol ends a launch only by
// activating a window). A launch without a token (a script, a terminal)
// changes nothing. One handed over before the window exists is answered
// once it does.
void PresentForLaterLaunch(platform::app_lifecycle::AppActivationArguments const& activation,
                           bool bring_forward) noexcept;

// The bundle root for the executable's directory, plain text:
// "file://" + directory + "\Bundle\", the directory exactly as given.
std::u16string BundleRootFor(std::u16string_view directory);

}  // namespace tavrone

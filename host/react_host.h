// The React host: configures the script host for a release build, points it
// at the bundle beside the executable, registers the two package providers,
// titles and sizes the window, names the root component and runs the
// application until its window closes.
//
// Implemented in react_host.cpp.
#pragma once

#include <string>
#include <string_view>

namespace tavrone {

// Runs on the entry thread, which becomes the UI thread; returns when the
// application has ended. Nothing here catches: a failing step ends the
// process before any window is shown.
void RunReactHost();

// The bundle root for the executable's directory, plain text:
// "file://" + directory + "\Bundle\", the directory exactly as given.
std::u16string BundleRootFor(std::u16string_view directory);

}  // namespace tavrone

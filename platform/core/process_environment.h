// The environment this process runs with, settled at its very start.
//
// Changing the environment while other threads read it (GLib, GTK and WebKit
// threads call getenv at any time) is a data race that can crash them:
// adding a variable may move the table a concurrent getenv is walking. So
// whatever the platform needs changed is changed here, first thing in main,
// before any thread exists; later code only reads.
//
// What is set here is a setting of this process alone. The processes WebKit
// starts inherit it and ignore it (none of them uses libvips). A program
// started for the user, such as the desktop's browser, is started without it
// (VariablesOfThisProcessOnly): whatever that program starts in turn would
// otherwise inherit it too.
//
// Implemented in process_environment.cpp.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Where libvips looks for its loadable modules. Unless the user set it, it is
// pointed at a folder that does not exist: libvips would otherwise load every
// module it has at start-up (ImageMagick, poppler, OpenSlide, JPEG XL, HEIF),
// which costs tens of milliseconds and megabytes on the first pick, when only
// HEIF decodes anything a picker offers; the imaging area loads that one
// itself when it finds this value. Set, the variable also keeps libvips from
// setting it itself (to a guessed install folder) on whichever thread starts
// it.
inline constexpr char kVipsHomeVariable[] = "VIPSHOME";
inline constexpr char kVipsHomeWithoutModules[] = "/nonexistent/tavrone-vips-home";

// Where GStreamer keeps its plugin registry. WebKit mounts the folder that
// holds it, writable, into every sandboxed web process, and takes that folder
// to be the parent of this variable's file or, unset, of GStreamer's own
// folder in the cache ($XDG_CACHE_HOME/gstreamer-1.0): the whole cache folder,
// with other programs' caches and the desktop's thumbnails of the user's
// pictures. Unless the user set it (or GStreamer's GST_REGISTRY_1_0, which it
// then names), it is set to the file GStreamer uses anyway, so that only
// GStreamer's folder is mounted.
inline constexpr char kGstRegistryVariable[] = "GST_REGISTRY";

// Switches the toolkit set-up turns on and off once other threads already
// run (the display's acceleration, the desktop's portal). Adding a variable
// then could move the table under a concurrent getenv; replacing the value of
// one that exists only swaps a pointer. So each one the user has not set is
// given its slot here, holding a value that means what its absence means, and
// is later only ever replaced.
struct ReservedVariable {
  char const* name;
  char const* neutral;
};
inline constexpr ReservedVariable kGdkGlVariable{"GDK_GL", ""};
inline constexpr ReservedVariable kWebKitNoCompositingVariable{"WEBKIT_DISABLE_COMPOSITING_MODE", "0"};
// GTK 3 asks the portal only when this is "1".
inline constexpr ReservedVariable kGtkUsePortalVariable{"GTK_USE_PORTAL", "0"};
inline constexpr ReservedVariable kReservedVariables[] = {
    kGdkGlVariable,
    kWebKitNoCompositingVariable,
    kGtkUsePortalVariable,
};

// Sets the environment the platform needs. Call before any thread starts.
void SettleProcessEnvironment();

// The token the desktop launched this process with, so that its busy pointer
// or spinner ends when the window shows (DESKTOP_STARTUP_ID on X11,
// XDG_ACTIVATION_TOKEN on Wayland); empty when it gave none. Taken out of
// the environment as the environment is settled: GDK would otherwise remove
// it itself while it opens the display, with other threads running, and a
// program started from here (a browser for a link) would take it for its own.
std::string const& LaunchToken();

// True when the variable is one of kReservedVariables and its slot is this
// process's own (the user had not set it): this process may switch it. A
// process that never settled its environment owns none.
bool OwnsReservedVariable(char const* name);

// The names of the variables that hold a value SettleProcessEnvironment set,
// not one the user gave: to be removed from the environment of a program
// started for the user.
std::vector<char const*> VariablesOfThisProcessOnly();

}  // namespace platform

// The environment this process runs with, settled at its very start.
//
// Changing the environment while other threads read it (GLib, GTK and WebKit
// threads call getenv at any time) is a data race that can crash them, so
// whatever the platform needs changed is changed here, first thing in main,
// before any thread exists; later code only reads.
#pragma once

namespace platform {

// Where libvips looks for its loadable modules. Unless the user set it, it is
// pointed at a folder that does not exist: libvips would otherwise load every
// module it has at start-up (ImageMagick, poppler, OpenSlide, JPEG XL, HEIF),
// which costs tens of milliseconds and megabytes on the first pick, when only
// HEIF decodes anything a picker offers; the imaging area loads that one
// itself when it finds this value.
inline constexpr char kVipsHomeVariable[] = "VIPSHOME";
inline constexpr char kVipsHomeWithoutModules[] = "/nonexistent/tavrone-vips-home";

// Sets the environment the platform needs. Call before any thread starts.
void SettleProcessEnvironment();

}  // namespace platform

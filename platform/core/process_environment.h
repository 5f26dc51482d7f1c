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
#pragma once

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

// Sets the environment the platform needs. Call before any thread starts.
void SettleProcessEnvironment();

// The names of the variables that hold a value SettleProcessEnvironment set,
// not one the user gave: to be removed from the environment of a program
// started for the user.
std::vector<char const*> VariablesOfThisProcessOnly();

}  // namespace platform

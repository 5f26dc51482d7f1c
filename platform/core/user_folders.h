// The user's base folders as the XDG base directory rules name them. Shared
// by the storage, security and single-instance areas.
//
// Implemented in user_folders.cpp.
#pragma once

#include <string>

namespace platform {

// $HOME when it is absolute, else the home folder of the user database.
std::string HomeFolder();

// The folder named by the environment variable when it holds an absolute
// path (a relative or empty one is ignored, as the rules say), else
// HomeFolder() + "/" + fallback_below_home. No trailing separator.
std::string XdgFolder(char const* variable, char const* fallback_below_home);
}  // namespace platform

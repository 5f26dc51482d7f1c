// The user's base folders as the XDG base directory rules name them, and
// making private folders below them. Shared by the storage and security
// areas.
#pragma once

#include <string>

namespace platform::storage {

// $HOME when it is absolute, else the home folder of the user database.
std::string HomeFolder();

// The folder named by the environment variable when it holds an absolute
// path (a relative or empty one is ignored, as the rules say), else
// HomeFolder() + "/" + fallback_below_home. No trailing separator.
std::string XdgFolder(char const* variable, char const* fallback_below_home);

// mkdir -p with mode 0700 for each folder it makes; folders already there
// are left as they are. Raises the failing call's platform error.
void MakePrivateFolders(std::string const& path);

}  // namespace platform::storage

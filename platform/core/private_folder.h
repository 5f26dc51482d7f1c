// Folders that hold this user's own data (the store's items, the protection
// key, the single-instance socket), opened so that nothing another user has
// planted is ever used.
//
// The last component of the path is opened without following a link and
// checked on the open descriptor with fstat(), so what is checked is what is
// used: a folder that belongs to this user. The components above it are
// followed as they are, since they are the user's own setting (XDG_* or the
// home folder); whatever they lead to, the folder at the end is checked.
//
// A folder of the user's own that others may enter or write to is made 0700
// and the user is told once on stderr, since it is theirs to know that it was
// open. A folder that is a link, not a folder, or another user's is refused
// with access_denied and a message naming the path: nothing is read from or
// written into it.
//
// Implemented in private_folder.cpp.
#pragma once

#include <string>

#include "platform/core/unique_fd.h"

namespace platform {

// Makes the folder 0700 where it is missing (with any missing folder above
// it) and opens it as described above. Raises the platform error of the
// failing call, or access_denied for a folder that fails the check.
UniqueFd OpenPrivateFolder(std::string const& path);

// The check alone, on a folder already open; path names it in messages.
// Tightens the mode of the user's own folder when group or other bits are set.
void CheckPrivateFolder(int fd, std::string const& path);

// Takes the group and other bits away from a file or folder of the user's
// own, open as fd, and says so once per path on stderr; nothing when there
// are none. keep is the mode the object should have.
void TightenMode(int fd, std::string const& path, unsigned mode, unsigned keep);

// The path of a private folder, open as fd, for a component that takes a
// path and resolves it again whenever it likes (the web engine's storage).
// The kernel's own name for the open folder is walked again from the root
// without following links, and every folder on the way must be root's or
// this user's, and closed to writes by others unless sticky (where only an
// entry's owner may move it). Then no other user can put something else at
// that path while the process runs. Raises access_denied naming the folder
// that fails, and the platform error of a failing call with path in it.
std::string UnredirectablePath(int fd, std::string const& path);

// mkdir -p with mode 0700 for each folder it makes; folders already there are
// left as they are. Raises the failing call's platform error.
void MakePrivateFolders(std::string const& path);

}  // namespace platform

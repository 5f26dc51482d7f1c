// The application's data folders. The local folder is
// $XDG_DATA_HOME/tavrone, or ~/.local/share/tavrone when XDG_DATA_HOME is
// unset, empty or not absolute (as the XDG base directory rules say). It and
// any missing folder above it are created 0700 on first use: what lies there
// is for this user alone. It is opened as private_folder.h says: a link,
// something that is not a folder or another user's folder in its place fails
// the call with a message naming the path.
//
// Implemented in application_data.cpp.
#pragma once

#include "platform/storage/storage_folder.h"

namespace platform::storage {

class ApplicationData {
 public:
  static ApplicationData Current() { return {}; }

  // Looked up at every call, so it follows the environment of the moment;
  // opened and checked again whenever the path no longer names the folder
  // last opened, as it was then. Raises the platform error of the failing
  // call when the folder cannot be found, made, opened or trusted.
  StorageFolderPtr LocalFolder() const;
};

}  // namespace platform::storage

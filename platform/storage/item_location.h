// Where an item lies, and the operations every kind of item does the same
// way. Private to the storage area.
//
// An item found in or made in a folder is reached through that folder's open
// descriptor by its bare name, never by path, and the last step never
// follows a symbolic link: whatever is planted in the folder, an operation
// stays inside it. An item made from an absolute path (what a file picker
// hands over) is reached by that path, links followed, since the user chose
// it.
//
// Implemented in item_location.cpp.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/storage/storage_item.h"
#include "platform/core/unique_fd.h"

namespace platform::storage {

// An open folder. Shared by the folder object and every item taken from it.
struct FolderHandle {
  UniqueFd fd;
  std::string path;  // native (UTF-8), for Path() only
};

using FolderHandlePtr = std::shared_ptr<FolderHandle const>;

// A name checked for use directly inside a folder, as UTF-8. Raises
// invalid_name for an empty name, "." or "..", a path separator or a zero.
std::string NativeItemName(std::u16string_view name);

// Opens the folder at the path (links followed: the path is the user's own
// setting, not something planted).
FolderHandlePtr OpenFolderAt(std::string const& path);

class ItemLocation {
 public:
  ItemLocation(FolderHandlePtr folder, std::string name);
  explicit ItemLocation(std::string absolute_path);

  std::string Name() const;
  std::string Path() const;
  FolderHandlePtr Folder() const { return folder_; }

  // openat() of the item with the flags (O_CLOEXEC and, inside a folder,
  // O_NOFOLLOW added); raises the errno's platform error.
  UniqueFd Open(int flags, unsigned mode = 0) const;
  // Open() of an item inside a folder only when its name is in the kernel's
  // lookup cache, so the call cannot wait for the disk. Empty, errno set,
  // when it is not (EAGAIN), on any failure, where the kernel cannot resolve
  // from the cache alone, and for an item made from a path.
  UniqueFd OpenCached(int flags) const;
  void Unlink() const;
  // lstat() of the item inside a folder, stat() of one made from a path.
  void Stat(struct stat& info) const;
  // Removes a folder and everything inside it without following any link.
  void RemoveTree() const;
  void Rename(std::string const& new_name, NameCollisionOption option);

 private:
  struct At {
    int dir;
    std::string name;
    bool inside_folder;
  };
  At Resolve() const;

  FolderHandlePtr folder_;  // empty for an item made from a path
  mutable std::mutex mutex_;
  std::string name_;
  std::string path_;  // the absolute path, for an item made from a path
};

// openat() of a name directly in the folder open as dir, without following
// a link and only from the kernel's lookup cache, as ItemLocation::OpenCached.
UniqueFd OpenCachedAt(int dir, std::string const& name, int flags);

// fsync() of the folder, so that a rename or new entry in it survives a crash.
void FlushFolder(int dir_fd);

}  // namespace platform::storage

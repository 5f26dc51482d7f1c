#include "platform/storage/application_data.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <mutex>

#include "platform/core/private_folder.h"
#include "platform/core/user_folders.h"

namespace platform::storage {
namespace {

constexpr char kApplicationFolder[] = "tavrone";

// The local folder, opened and checked once and then kept open. Each later
// call only looks whether its path still names that same folder, with the
// same owner and mode: one stat instead of the opening and the checks, on
// every store operation. When anything differs (the folder was moved,
// replaced by a link or another folder, its mode changed, the environment
// names another path) it is opened and checked afresh. Using the kept
// descriptor is safe whatever the path names meanwhile: what was checked is
// what is used.
struct OpenLocalFolder {
  std::mutex mutex;
  FolderHandlePtr handle;
  struct stat checked {};
};

OpenLocalFolder& Kept() {
  // Never destroyed: pool threads may use the folder while the process exits.
  static auto* const kept = new OpenLocalFolder;
  return *kept;
}

bool SameFolder(struct stat const& now, struct stat const& checked) {
  return now.st_dev == checked.st_dev && now.st_ino == checked.st_ino && now.st_mode == checked.st_mode &&
         now.st_uid == checked.st_uid;
}

}  // namespace

StorageFolderPtr ApplicationData::LocalFolder() const {
  std::string path = XdgFolder("XDG_DATA_HOME", ".local/share");
  if (!path.ends_with('/')) path += '/';
  path += kApplicationFolder;

  OpenLocalFolder& kept = Kept();
  {
    std::lock_guard lock(kept.mutex);
    struct stat now {};
    if (kept.handle && kept.handle->path == path &&
        ::fstatat(AT_FDCWD, path.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFolder(now, kept.checked)) {
      return make<StorageFolder>(kept.handle);
    }
  }
  auto handle = std::make_shared<FolderHandle>();
  handle->fd = OpenPrivateFolder(path);
  handle->path = std::move(path);
  struct stat checked {};
  if (::fstat(handle->fd.get(), &checked) != 0) ThrowErrno(errno);
  std::lock_guard lock(kept.mutex);
  kept.handle = handle;
  kept.checked = checked;
  return make<StorageFolder>(std::move(handle));
}

}  // namespace platform::storage

#include "platform/storage/item_location.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <vector>

#include "platform/core/text.h"

namespace platform::storage {
namespace {

std::string ParentOf(std::string const& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string LastComponent(std::string const& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Empties the folder open as dir and every folder below it. Links are
// removed, never followed; each subfolder is entered through its parent's
// descriptor.
void RemoveContents(int dir) {
  int copy = RetryOnEintr([&] { return ::fcntl(dir, F_DUPFD_CLOEXEC, 0); });
  if (copy < 0) ThrowErrno(errno);
  DIR* stream = ::fdopendir(copy);
  if (!stream) {
    int error = errno;
    ::close(copy);
    ThrowErrno(error);
  }
  std::vector<std::pair<std::string, bool>> entries;
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(stream);
    if (!entry) break;
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool is_dir = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(dir, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        is_dir = S_ISDIR(info.st_mode);
      }
    }
    entries.emplace_back(std::string(name), is_dir);
  }
  int read_error = errno;
  ::closedir(stream);
  if (read_error != 0) ThrowErrno(read_error);

  for (auto const& [name, is_dir] : entries) {
    if (is_dir) {
      UniqueFd child(RetryOnEintr([&] {
        return ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      }));
      if (!child) ThrowErrno(errno);
      RemoveContents(child.get());
      if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) ThrowErrno(errno);
    } else if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) {
      ThrowErrno(errno);
    }
  }
}

}  // namespace

std::string NativeItemName(std::u16string_view name) {
  std::string native = Utf16ToUtf8(name);
  if (native.empty() || native == "." || native == ".." ||
      native.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
    ThrowStatus(status::invalid_name);
  }
  return native;
}

FolderHandlePtr OpenFolderAt(std::string const& path) {
  auto handle = std::make_shared<FolderHandle>();
  handle->fd.reset(
      RetryOnEintr([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!handle->fd) ThrowErrno(errno);
  handle->path = path;
  return handle;
}

UniqueFd OpenCachedAt(int dir, std::string const& name, int flags) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC | O_NOFOLLOW);
  how.resolve = RESOLVE_CACHED;
  // A kernel without openat2() or RESOLVE_CACHED fails with ENOSYS or
  // EINVAL: the caller then takes the way that may wait.
  return UniqueFd(static_cast<int>(
      RetryOnEintr([&] { return ::syscall(SYS_openat2, dir, name.c_str(), &how, sizeof how); })));
}

void FlushFolder(int dir_fd) {
  if (RetryOnEintr([&] { return ::fsync(dir_fd); }) != 0) ThrowErrno(errno);
}

ItemLocation::ItemLocation(FolderHandlePtr folder, std::string name)
    : folder_(std::move(folder)), name_(std::move(name)) {}

ItemLocation::ItemLocation(std::string absolute_path)
    : name_(LastComponent(absolute_path)), path_(std::move(absolute_path)) {}

std::string ItemLocation::Name() const {
  std::lock_guard lock(mutex_);
  return name_;
}

std::string ItemLocation::Path() const {
  std::lock_guard lock(mutex_);
  if (!folder_) return path_;
  if (folder_->path.ends_with('/')) return folder_->path + name_;
  return folder_->path + "/" + name_;
}

ItemLocation::At ItemLocation::Resolve() const {
  std::lock_guard lock(mutex_);
  if (folder_) return {folder_->fd.get(), name_, true};
  return {AT_FDCWD, path_, false};
}

UniqueFd ItemLocation::Open(int flags, unsigned mode) const {
  At at = Resolve();
  flags |= O_CLOEXEC;
  if (at.inside_folder) flags |= O_NOFOLLOW;
  UniqueFd fd(RetryOnEintr([&] { return ::openat(at.dir, at.name.c_str(), flags, mode); }));
  if (!fd) ThrowErrno(errno);
  return fd;
}

UniqueFd ItemLocation::OpenCached(int flags) const {
  At at = Resolve();
  if (!at.inside_folder) {
    errno = EINVAL;
    return {};
  }
  return OpenCachedAt(at.dir, at.name, flags);
}

void ItemLocation::Stat(struct stat& info) const {
  At at = Resolve();
  if (::fstatat(at.dir, at.name.c_str(), &info, at.inside_folder ? AT_SYMLINK_NOFOLLOW : 0) != 0) {
    ThrowErrno(errno);
  }
}

void ItemLocation::Unlink() const {
  At at = Resolve();
  if (::unlinkat(at.dir, at.name.c_str(), 0) != 0) ThrowErrno(errno);
}

void ItemLocation::RemoveTree() const {
  At at = Resolve();
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (at.inside_folder ? O_NOFOLLOW : 0);
  UniqueFd dir(RetryOnEintr([&] { return ::openat(at.dir, at.name.c_str(), flags); }));
  if (!dir) ThrowErrno(errno);
  RemoveContents(dir.get());
  if (::unlinkat(at.dir, at.name.c_str(), AT_REMOVEDIR) != 0) ThrowErrno(errno);
}

void ItemLocation::Rename(std::string const& new_name, NameCollisionOption option) {
  unsigned flags = 0;
  switch (option) {
    case NameCollisionOption::ReplaceExisting: break;
    case NameCollisionOption::FailIfExists: flags = RENAME_NOREPLACE; break;
    case NameCollisionOption::GenerateUniqueName: ThrowStatus(status::not_implemented);
  }
  At at = Resolve();
  if (at.inside_folder) {
    if (::renameat2(at.dir, at.name.c_str(), at.dir, new_name.c_str(), flags) != 0) {
      ThrowErrno(errno);
    }
    {
      std::lock_guard lock(mutex_);
      name_ = new_name;
    }
    FlushFolder(at.dir);
    return;
  }
  std::string parent = ParentOf(at.name);
  std::string target = parent == "/" ? "/" + new_name : parent + "/" + new_name;
  if (::renameat2(AT_FDCWD, at.name.c_str(), AT_FDCWD, target.c_str(), flags) != 0) {
    ThrowErrno(errno);
  }
  {
    std::lock_guard lock(mutex_);
    name_ = new_name;
    path_ = target;
  }
  FlushFolder(OpenFolderAt(parent)->fd.get());
}

}  // namespace platform::storage

#include "platform/storage/storage_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/core/text.h"

namespace platform::storage {
namespace {

// Items are the user's own secrets: readable and writable by the user alone.
constexpr unsigned kFileMode = 0600;

std::string NameOfPath(std::string const& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

StorageFolderPtr StorageFolder::Open(std::string native_path) {
  return make<StorageFolder>(OpenFolderAt(native_path));
}

StorageFolder::StorageFolder(FolderHandlePtr parent, std::string name)
    : location_(std::move(parent), std::move(name)) {}

StorageFolder::StorageFolder(FolderHandlePtr self)
    : location_(self->path), self_(std::move(self)) {}

std::u16string StorageFolder::Name() const { return Utf8ToUtf16(NameOfPath(location_.Path())); }

std::u16string StorageFolder::Path() const { return Utf8ToUtf16(location_.Path()); }

FolderHandlePtr StorageFolder::Handle() {
  std::lock_guard lock(mutex_);
  if (!self_) {
    auto handle = std::make_shared<FolderHandle>();
    handle->fd = location_.Open(O_RDONLY | O_DIRECTORY);
    handle->path = location_.Path();
    self_ = std::move(handle);
  }
  return self_;
}

FolderHandlePtr StorageFolder::OpenedHandle() {
  std::lock_guard lock(mutex_);
  return self_;
}

IAsyncAction StorageFolder::DeleteAsync(StorageDeleteOption option) {
  if (option != StorageDeleteOption::PermanentDelete) ThrowStatus(status::not_implemented);
  StorageFolderPtr self(this);
  return RunInBackground([self] { self->location_.RemoveTree(); });
}

IAsyncAction StorageFolder::RenameAsync(std::u16string_view desired_name,
                                        NameCollisionOption option) {
  std::string name = NativeItemName(desired_name);
  StorageFolderPtr self(this);
  return RunInBackground([self, name, option] { self->location_.Rename(name, option); });
}

IAsyncOperation<IStorageItemPtr> StorageFolder::TryGetItemAsync(std::u16string_view name) {
  std::string native = NativeItemName(name);
  StorageFolderPtr self(this);
  auto item_of = [](FolderHandlePtr folder, std::string const& native, struct stat const& info) -> IStorageItemPtr {
    if (S_ISDIR(info.st_mode)) return make<StorageFolder>(std::move(folder), native);
    return make<StorageFile>(std::move(folder), native);
  };
  // A name the kernel has looked up lately, present or missing, is answered
  // from its cache. The item is opened for reading to be looked at, and a
  // regular file keeps that descriptor for the read that usually follows: on
  // this kind of machine each system call costs a good part of a small
  // read. Opening for reading has no effect on anything this user can make
  // (a file, a folder, a pipe, opened without blocking; a socket refuses);
  // device nodes are for root to make. A link is not opened: the way that
  // may wait then looks at the link itself.
  auto quick = [self, native, item_of]() -> std::optional<IStorageItemPtr> {
    FolderHandlePtr folder = self->OpenedHandle();
    if (!folder) return std::nullopt;
    UniqueFd fd = OpenCachedAt(folder->fd.get(), native, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!fd) {
      if (errno == ENOENT) return IStorageItemPtr();
      return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::nullopt;
    IStorageItemPtr item = item_of(std::move(folder), native, info);
    if (S_ISREG(info.st_mode)) {
      item.as<StorageFile>()->KeepDescriptorForReading(std::move(fd), static_cast<std::uint64_t>(info.st_size));
    }
    return item;
  };
  return RunAtOnceOrInBackground(quick, [self, native, item_of]() -> IStorageItemPtr {
    FolderHandlePtr folder = self->Handle();
    struct stat info {};
    if (::fstatat(folder->fd.get(), native.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return nullptr;
      ThrowErrno(errno);
    }
    return item_of(std::move(folder), native, info);
  });
}

IAsyncOperation<std::vector<IStorageItemPtr>> StorageFolder::GetItemsAsync() {
  StorageFolderPtr self(this);
  return RunInBackground([self]() -> std::vector<IStorageItemPtr> {
    FolderHandlePtr folder = self->Handle();
    // A descriptor of its own: closedir() closes what it reads.
    int copy = RetryOnEintr([&] { return ::fcntl(folder->fd.get(), F_DUPFD_CLOEXEC, 0); });
    if (copy < 0) ThrowErrno(errno);
    DIR* stream = ::fdopendir(copy);
    if (!stream) {
      int error = errno;
      ::close(copy);
      ThrowErrno(error);
    }
    ::rewinddir(stream);
    std::vector<IStorageItemPtr> items;
    int error = 0;
    try {
      for (;;) {
        errno = 0;
        dirent* entry = ::readdir(stream);
        if (!entry) {
          error = errno;
          break;
        }
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool is_dir = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
          struct stat info {};
          is_dir = ::fstatat(folder->fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                   S_ISDIR(info.st_mode);
        }
        if (is_dir) {
          items.push_back(make<StorageFolder>(folder, name));
        } else {
          items.push_back(make<StorageFile>(folder, name));
        }
      }
    } catch (...) {
      ::closedir(stream);
      throw;
    }
    ::closedir(stream);
    if (error != 0) ThrowErrno(error);
    return items;
  });
}

IAsyncOperation<StorageFilePtr> StorageFolder::CreateFileAsync(std::u16string_view name,
                                                               CreationCollisionOption option) {
  int flags = O_WRONLY | O_CREAT;
  switch (option) {
    case CreationCollisionOption::ReplaceExisting: flags |= O_TRUNC; break;
    case CreationCollisionOption::FailIfExists: flags |= O_EXCL; break;
    case CreationCollisionOption::OpenIfExists: break;
    case CreationCollisionOption::GenerateUniqueName: ThrowStatus(status::not_implemented);
  }
  std::string native = NativeItemName(name);
  StorageFolderPtr self(this);
  // Made empty (new or truncated), the file keeps its descriptor for the
  // write that usually follows.
  bool empty = (flags & (O_EXCL | O_TRUNC)) != 0;
  return RunInBackground([self, native, flags, empty]() -> StorageFilePtr {
    auto file = make<StorageFile>(self->Handle(), native);
    UniqueFd fd = file->Location().Open(flags, kFileMode);
    if (empty) file->KeepCreatedDescriptor(std::move(fd));
    return file;
  });
}

}  // namespace platform::storage

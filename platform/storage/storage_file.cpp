#include "platform/storage/storage_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/core/text.h"
#include "platform/storage/file_random_access_stream.h"

namespace platform::storage {

IAsyncOperation<StorageFilePtr> StorageFile::GetFileFromPathAsync(std::u16string_view path) {
  std::string native = Utf16ToUtf8(path);
  return RunInBackground([native]() -> StorageFilePtr {
    if (!native.starts_with('/')) ThrowStatus(status::invalid_argument);
    struct stat info {};
    if (::stat(native.c_str(), &info) != 0) ThrowErrno(errno);
    if (S_ISDIR(info.st_mode)) ThrowErrno(EISDIR);
    return make<StorageFile>(native);
  });
}

StorageFilePtr StorageFile::FromNativePath(std::string path) {
  return make<StorageFile>(std::move(path));
}

StorageFile::StorageFile(FolderHandlePtr folder, std::string name)
    : location_(std::move(folder), std::move(name)) {}

StorageFile::StorageFile(std::string absolute_path) : location_(std::move(absolute_path)) {}

std::u16string StorageFile::Name() const { return Utf8ToUtf16(location_.Name()); }

std::u16string StorageFile::Path() const { return Utf8ToUtf16(location_.Path()); }

std::u16string StorageFile::FileType() const {
  std::string name = location_.Name();
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  return Utf8ToUtf16(std::string_view(name).substr(dot));
}

IAsyncAction StorageFile::DeleteAsync(StorageDeleteOption option) {
  if (option != StorageDeleteOption::PermanentDelete) ThrowStatus(status::not_implemented);
  StorageFilePtr self(this);
  return RunInBackground([self] { self->location_.Unlink(); });
}

IAsyncAction StorageFile::RenameAsync(std::u16string_view desired_name, NameCollisionOption option) {
  std::string name = NativeItemName(desired_name);
  StorageFilePtr self(this);
  return RunInBackground([self, name, option] {
    self->location_.Rename(name, option);
  });
}

IAsyncOperation<BasicProperties> StorageFile::GetBasicPropertiesAsync() {
  StorageFilePtr self(this);
  return RunInBackground([self]() -> BasicProperties {
    struct stat info {};
    self->location_.Stat(info);
    BasicProperties properties;
    properties.Size = static_cast<std::uint64_t>(info.st_size);
    properties.DateModified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    return properties;
  });
}

void StorageFile::KeepCreatedDescriptor(UniqueFd fd) noexcept {
  std::lock_guard lock(created_mutex_);
  created_ = std::move(fd);
}

UniqueFd StorageFile::TakeCreatedDescriptor() noexcept {
  std::lock_guard lock(created_mutex_);
  return std::move(created_);
}

void StorageFile::KeepDescriptorForReading(UniqueFd fd, std::uint64_t size) noexcept {
  std::lock_guard lock(created_mutex_);
  for_reading_ = {std::move(fd), size};
}

StorageFile::OpenedForReading StorageFile::TakeDescriptorForReading() noexcept {
  std::lock_guard lock(created_mutex_);
  return std::move(for_reading_);
}

IAsyncOperation<IRandomAccessStreamPtr> StorageFile::OpenReadAsync() {
  StorageFilePtr self(this);
  return RunInBackground([self]() -> IRandomAccessStreamPtr {
    // Non-blocking, so a pipe bearing the name cannot hang the open.
    return make<FileRandomAccessStream>(self->location_.Open(O_RDONLY | O_NONBLOCK));
  });
}

}  // namespace platform::storage

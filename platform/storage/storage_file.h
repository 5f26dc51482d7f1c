// A file: one found or made in a folder, or one named by an absolute path
// (what the file picker hands over).
//
// Implemented in storage_file.cpp.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/storage/item_location.h"
#include "platform/storage/storage_item.h"
#include "platform/storage/streams.h"

namespace platform::storage {

class StorageFile final : public Implements<IStorageItem> {
 public:
  // The file at an absolute path. Fails when nothing is there or it is a
  // folder.
  static IAsyncOperation<com_ptr<StorageFile>> GetFileFromPathAsync(std::u16string_view path);
  // The file at an absolute native path, unchecked: for the platform's own
  // code that has just been given the path by the system (the picker).
  static com_ptr<StorageFile> FromNativePath(std::string path);

  StorageFile(FolderHandlePtr folder, std::string name);
  explicit StorageFile(std::string absolute_path);

  std::u16string Name() const override;
  std::u16string Path() const override;
  // The extension with its leading full stop, in the letter case stored;
  // empty when the name has none.
  std::u16string FileType() const;
  bool IsOfType(StorageItemTypes type) const noexcept override {
    return type == StorageItemTypes::File;
  }
  IAsyncAction DeleteAsync(StorageDeleteOption option) override;
  IAsyncAction RenameAsync(std::u16string_view desired_name, NameCollisionOption option) override;

  // Its size and when it was last written, as the file system has them now
  // (of a link, the link's own).
  IAsyncOperation<BasicProperties> GetBasicPropertiesAsync();

  // A readable stream over the file's content, positioned at its start.
  IAsyncOperation<IRandomAccessStreamPtr> OpenReadAsync();

  // For the storage area's own operations (FileIO).
  ItemLocation const& Location() const noexcept { return location_; }

  // A file just created empty keeps the descriptor it was created with, so
  // that the first write to it need not open it again; the write takes it.
  // Empty when there is none (any more).
  void KeepCreatedDescriptor(UniqueFd fd) noexcept;
  UniqueFd TakeCreatedDescriptor() noexcept;

  // A regular file found by a look-up that opened it for reading keeps that
  // descriptor and the size it had then, so that the read that usually
  // follows need neither open nor stat it again; the read takes it. Empty
  // when there is none (any more).
  struct OpenedForReading {
    UniqueFd fd;
    std::uint64_t size = 0;
  };
  void KeepDescriptorForReading(UniqueFd fd, std::uint64_t size) noexcept;
  OpenedForReading TakeDescriptorForReading() noexcept;

 private:
  ItemLocation location_;
  std::mutex created_mutex_;
  UniqueFd created_;
  OpenedForReading for_reading_;
};

using StorageFilePtr = com_ptr<StorageFile>;

}  // namespace platform::storage

// A folder. The folder is opened once, when the object is made (or, for a
// folder found inside another, when it is first used), and every operation
// on its items goes through that descriptor by bare name without following
// links, so nothing planted in the folder can send an operation elsewhere.
//
// Implemented in storage_folder.cpp.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/storage/item_location.h"
#include "platform/storage/storage_file.h"
#include "platform/storage/storage_item.h"

namespace platform::storage {

class StorageFolder final : public Implements<IStorageItem> {
 public:
  // The folder at the path, opened now; raises the errno's platform error.
  static com_ptr<StorageFolder> Open(std::string native_path);

  // A folder found inside an open one; opened on first use.
  StorageFolder(FolderHandlePtr parent, std::string name);
  explicit StorageFolder(FolderHandlePtr self);

  std::u16string Name() const override;
  std::u16string Path() const override;
  bool IsOfType(StorageItemTypes type) const noexcept override {
    return type == StorageItemTypes::Folder;
  }
  IAsyncAction DeleteAsync(StorageDeleteOption option) override;
  IAsyncAction RenameAsync(std::u16string_view desired_name, NameCollisionOption option) override;

  // The item of that name directly in the folder: a StorageFolder for a
  // folder, a StorageFile for anything else (a link is the link itself);
  // empty when there is none, which is not an error. Answered where it is
  // asked (off a UI thread) when the kernel's lookup cache holds the name,
  // present or missing; a regular file found that way is already open for
  // the read that usually follows.
  IAsyncOperation<IStorageItemPtr> TryGetItemAsync(std::u16string_view name);

  // Every item directly in the folder, in no particular order; folders as
  // StorageFolder, anything else as StorageFile (a link is the link itself).
  IAsyncOperation<std::vector<IStorageItemPtr>> GetItemsAsync();

  // Creates a file of that name, mode 0600. ReplaceExisting empties an
  // existing file; FailIfExists fails when the name is taken; OpenIfExists
  // keeps an existing file as it is. A link bearing the name is never
  // followed: the call fails instead.
  IAsyncOperation<StorageFilePtr> CreateFileAsync(std::u16string_view name,
                                                  CreationCollisionOption option);

 private:
  FolderHandlePtr Handle();
  // The folder's descriptor when it is open already, else empty.
  FolderHandlePtr OpenedHandle();

  ItemLocation location_;
  std::mutex mutex_;
  FolderHandlePtr self_;
};

using StorageFolderPtr = com_ptr<StorageFolder>;

}  // namespace platform::storage

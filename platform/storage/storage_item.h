// What files and folders have in common, and the options of the storage
// operations. Names are UTF-16, as at every platform call; on disk they are
// the names' UTF-8 bytes.
//
// Implemented in storage_file.cpp and storage_folder.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/async.h"

namespace platform::storage {

enum class StorageItemTypes : std::uint32_t { None = 0, File = 1, Folder = 2 };

enum class CreationCollisionOption : std::int32_t {
  GenerateUniqueName = 0,
  ReplaceExisting = 1,
  FailIfExists = 2,
  OpenIfExists = 3,
};

enum class NameCollisionOption : std::int32_t {
  GenerateUniqueName = 0,
  ReplaceExisting = 1,
  FailIfExists = 2,
};

enum class StorageDeleteOption : std::int32_t { Default = 0, PermanentDelete = 1 };

struct IStorageItem : virtual IInspectable {
  // The name with its extension, in the letter case stored.
  virtual std::u16string Name() const = 0;
  virtual std::u16string Path() const = 0;
  virtual bool IsOfType(StorageItemTypes type) const noexcept = 0;
  // Only PermanentDelete is offered: there is no recycle bin to move items
  // to, and pretending otherwise would lose data silently. A folder goes with
  // everything inside it.
  virtual IAsyncAction DeleteAsync(StorageDeleteOption option) = 0;
  // Renames the item inside its folder and flushes the folder, so the new
  // name survives a crash. ReplaceExisting replaces an existing item of that
  // name in one step; FailIfExists leaves it alone and fails.
  virtual IAsyncAction RenameAsync(std::u16string_view desired_name, NameCollisionOption option) = 0;
};

using IStorageItemPtr = com_ptr<IStorageItem>;

// What the file system says of an item, read when asked.
struct BasicProperties {
  std::uint64_t Size = 0;
  std::chrono::system_clock::time_point DateModified;
};

}  // namespace platform::storage

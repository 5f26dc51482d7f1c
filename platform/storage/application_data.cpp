#include "platform/storage/application_data.h"

#include "platform/storage/user_folders.h"

namespace platform::storage {
namespace {

constexpr char kApplicationFolder[] = "tavrone";

}  // namespace

StorageFolderPtr ApplicationData::LocalFolder() const {
  std::string path = XdgFolder("XDG_DATA_HOME", ".local/share");
  if (!path.ends_with('/')) path += '/';
  path += kApplicationFolder;
  MakePrivateFolders(path);
  return StorageFolder::Open(path);
}

}  // namespace platform::storage

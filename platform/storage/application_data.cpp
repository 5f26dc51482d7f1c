#include "platform/storage/application_data.h"

#include "platform/core/private_folder.h"
#include "platform/core/user_folders.h"

namespace platform::storage {
namespace {

constexpr char kApplicationFolder[] = "tavrone";

}  // namespace

StorageFolderPtr ApplicationData::LocalFolder() const {
  std::string path = XdgFolder("XDG_DATA_HOME", ".local/share");
  if (!path.ends_with('/')) path += '/';
  path += kApplicationFolder;
  auto handle = std::make_shared<FolderHandle>();
  handle->fd = OpenPrivateFolder(path);
  handle->path = std::move(path);
  return make<StorageFolder>(std::move(handle));
}

}  // namespace platform::storage

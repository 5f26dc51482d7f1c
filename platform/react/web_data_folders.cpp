#include "platform/react/web_data_folders.h"

#include "platform/core/private_folder.h"
#include "platform/core/user_folders.h"

namespace platform::react {
namespace {

constexpr char kFolderName[] = "tavrone-web";

std::string CheckedFolder(char const* variable, char const* fallback_below_home) {
  std::string path = XdgFolder(variable, fallback_below_home) + "/" + kFolderName;
  UniqueFd folder = OpenPrivateFolder(path);
  return UnredirectablePath(folder.get(), path);
}

}  // namespace

WebDataFolders WebDataFolders::ForCurrentUser() {
  return WebDataFolders{CheckedFolder("XDG_DATA_HOME", ".local/share"),
                        CheckedFolder("XDG_CACHE_HOME", ".cache")};
}

}  // namespace platform::react

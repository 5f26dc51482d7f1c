#include "platform/react/web_data_folders.h"

#include "platform/core/private_folder.h"
#include "platform/core/user_folders.h"

namespace platform::react {
namespace {

std::string CheckedFolder(char const* variable, char const* fallback_below_home, std::string_view name) {
  std::string path = XdgFolder(variable, fallback_below_home) + "/" + std::string(name);
  UniqueFd folder = OpenPrivateFolder(path);
  return UnredirectablePath(folder.get(), path);
}

}  // namespace

WebDataFolders WebDataFolders::ForCurrentUser(std::string_view name) {
  return WebDataFolders{CheckedFolder("XDG_DATA_HOME", ".local/share", name),
                        CheckedFolder("XDG_CACHE_HOME", ".cache", name)};
}

}  // namespace platform::react

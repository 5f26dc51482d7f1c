#include "platform/react/web_data_folders.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/core/platform_error.h"

namespace platform::react {
namespace {

constexpr char kFolderName[] = "tavrone-web";
constexpr mode_t kPrivate = 0700;

std::string MakePrivateFolder(char const* parent) {
  std::string path = std::string(parent) + "/" + kFolderName;
  if (g_mkdir_with_parents(path.c_str(), kPrivate) != 0) ThrowErrno(errno);
  GStatBuf status;
  if (g_stat(path.c_str(), &status) != 0) ThrowErrno(errno);
  if ((status.st_mode & 07777) != kPrivate && g_chmod(path.c_str(), kPrivate) != 0) ThrowErrno(errno);
  return path;
}

}  // namespace

WebDataFolders WebDataFolders::ForCurrentUser() {
  return WebDataFolders{MakePrivateFolder(g_get_user_data_dir()), MakePrivateFolder(g_get_user_cache_dir())};
}

}  // namespace platform::react

#include "platform/core/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/core/platform_error.h"

namespace platform {

std::string HomeFolder() {
  char const* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> scratch(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  int error = ::getpwuid_r(::getuid(), &entry, scratch.data(), scratch.size(), &found);
  if (error != 0) ThrowErrno(error);
  if (!found || !found->pw_dir || found->pw_dir[0] != '/') ThrowErrno(ENOENT);
  return found->pw_dir;
}

std::string XdgFolder(char const* variable, char const* fallback_below_home) {
  char const* value = std::getenv(variable);
  std::string folder = value && value[0] == '/' ? std::string(value)
                                                : HomeFolder() + "/" + fallback_below_home;
  while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
  return folder;
}
}  // namespace platform

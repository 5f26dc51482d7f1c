#include "platform/storage/application_data.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace platform::storage {
namespace {

constexpr char kApplicationFolder[] = "tavrone";
constexpr unsigned kFolderMode = 0700;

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

std::string DataHome() {
  char const* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home && data_home[0] == '/') return data_home;
  return HomeFolder() + "/.local/share";
}

// mkdir -p with mode 0700 for each folder it makes; folders already there
// are left as they are.
void MakeFolders(std::string const& path) {
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    std::string prefix = path.substr(0, end);
    if (!prefix.empty() && !prefix.ends_with('/') && ::mkdir(prefix.c_str(), kFolderMode) != 0 &&
        errno != EEXIST) {
      ThrowErrno(errno);
    }
    if (end == std::string::npos) break;
  }
}

}  // namespace

StorageFolderPtr ApplicationData::LocalFolder() const {
  std::string path = DataHome();
  while (path.size() > 1 && path.ends_with('/')) path.pop_back();
  path += '/';
  path += kApplicationFolder;
  MakeFolders(path);
  return StorageFolder::Open(path);
}

}  // namespace platform::storage

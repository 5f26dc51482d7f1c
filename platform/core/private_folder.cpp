#include "platform/core/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <set>

#include "platform/core/platform_error.h"

namespace platform {
namespace {

constexpr mode_t kPrivateFolderMode = 0700;

// Says once per path and process that its mode was tightened.
void TellTightened(std::string const& path, unsigned was, unsigned now) {
  // Never destroyed: any thread may still tighten a folder while the process
  // exits.
  static std::mutex* const mutex = new std::mutex;
  static std::set<std::string>* const told = new std::set<std::string>;
  std::lock_guard lock(*mutex);
  if (!told->insert(path).second) return;
  std::fprintf(stderr, "tavrone: %s was open to other users (mode %03o); it is now %03o\n",
               path.c_str(), was & 0777, now);
}

std::string ParentOf(std::string const& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string LastComponent(std::string const& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void MakePrivateFolders(std::string const& path) {
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    std::string prefix = path.substr(0, end);
    if (!prefix.empty() && !prefix.ends_with('/') &&
        ::mkdir(prefix.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
      ThrowErrno(errno);
    }
    if (end == std::string::npos) break;
  }
}

void CheckPrivateFolder(int fd, std::string const& path) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) ThrowErrno(errno);
  if (!S_ISDIR(info.st_mode)) {
    ThrowStatus(status::access_denied, path + " is not a folder; tavrone keeps nothing there");
  }
  if (info.st_uid != ::geteuid()) {
    ThrowStatus(status::access_denied,
                path + " belongs to another user; tavrone keeps nothing there");
  }
  TightenMode(fd, path, info.st_mode, kPrivateFolderMode);
}

void TightenMode(int fd, std::string const& path, unsigned mode, unsigned keep) {
  if ((mode & 077) == 0) return;
  if (::fchmod(fd, keep) != 0) ThrowErrno(errno);
  TellTightened(path, mode, keep);
}

UniqueFd OpenPrivateFolder(std::string const& path) {
  std::string name = LastComponent(path);
  if (name.empty() || name == "." || name == "..") {
    ThrowStatus(status::invalid_argument, path + " does not name a folder");
  }
  std::string parent_path = ParentOf(path);
  auto open_parent = [&] {
    return UniqueFd(RetryOnEintr([&] {
      return ::open(parent_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }));
  };
  UniqueFd parent = open_parent();
  if (!parent && errno == ENOENT) {
    MakePrivateFolders(parent_path);
    parent = open_parent();
  }
  if (!parent) ThrowErrno(errno);
  if (::mkdirat(parent.get(), name.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
    ThrowErrno(errno);
  }
  UniqueFd folder(RetryOnEintr([&] {
    return ::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }));
  if (!folder) {
    // A link (ELOOP) or anything that is not a folder (ENOTDIR) in its place.
    if (errno == ELOOP || errno == ENOTDIR) {
      ThrowStatus(status::access_denied, path + " is not a folder; tavrone keeps nothing there");
    }
    ThrowErrno(errno);
  }
  CheckPrivateFolder(folder.get(), path);
  return folder;
}

}  // namespace platform

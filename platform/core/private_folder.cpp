#include "platform/core/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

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
      ThrowErrnoFor(errno, prefix);
    }
    if (end == std::string::npos) break;
  }
}

void CheckPrivateFolder(int fd, std::string const& path) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) ThrowErrnoFor(errno, path);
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
  if (::fchmod(fd, keep) != 0) ThrowErrnoFor(errno, path);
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
  if (!parent) ThrowErrnoFor(errno, parent_path);
  if (::mkdirat(parent.get(), name.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
    ThrowErrnoFor(errno, path);
  }
  UniqueFd folder(RetryOnEintr([&] {
    return ::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }));
  if (!folder) {
    // A link (ELOOP) or anything that is not a folder (ENOTDIR) in its place.
    if (errno == ELOOP || errno == ENOTDIR) {
      ThrowStatus(status::access_denied, path + " is not a folder; tavrone keeps nothing there");
    }
    ThrowErrnoFor(errno, path);
  }
  CheckPrivateFolder(folder.get(), path);
  return folder;
}

std::string UnredirectablePath(int fd, std::string const& path) {
  // The kernel's name for the folder, with every link on the way resolved:
  // a link is a name another user might be able to change.
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string resolved(PATH_MAX, '\0');
  ssize_t length = ::readlink(link.c_str(), resolved.data(), resolved.size());
  if (length < 0) ThrowErrnoFor(errno, link);
  resolved.resize(static_cast<std::size_t>(length));
  if (!resolved.starts_with('/')) {
    ThrowStatus(status::access_denied,
                path + " is not reachable by a path; tavrone keeps nothing there");
  }

  auto refuse = [&](std::string const& folder, char const* why) {
    ThrowStatus(status::access_denied,
                folder + " " + why + ", so another user could put a folder of theirs in place of " +
                    path + "; tavrone keeps nothing there");
  };
  uid_t const self = ::geteuid();
  gid_t const own_group = ::getegid();
  auto check = [&](int at, std::string const& folder) {
    struct stat info {};
    if (::fstat(at, &info) != 0) ThrowErrnoFor(errno, folder);
    if (info.st_uid != 0 && info.st_uid != self) refuse(folder, "belongs to another user");
    // In a sticky folder only an entry's owner (checked at the next step)
    // and the folder's may move it. Writes by the user's own primary group
    // count as the user's.
    bool others_write =
        (info.st_mode & S_IWOTH) || ((info.st_mode & S_IWGRP) && info.st_gid != own_group);
    if (others_write && !(info.st_mode & S_ISVTX)) refuse(folder, "is open to other users' writes");
    return info;
  };

  UniqueFd at(RetryOnEintr([] { return ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC); }));
  if (!at) ThrowErrnoFor(errno, "/");
  struct stat last = check(at.get(), "/");
  std::string walked;
  for (std::size_t start = 1; start < resolved.size();) {
    std::size_t end = resolved.find('/', start);
    if (end == std::string::npos) end = resolved.size();
    std::string name = resolved.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    walked += "/" + name;
    UniqueFd next(RetryOnEintr([&] {
      return ::openat(at.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }));
    // Changed since the kernel named it: someone is at work on the path.
    if (!next) refuse(walked, "changed while it was checked");
    last = check(next.get(), walked);
    at = std::move(next);
  }
  struct stat folder {};
  if (::fstat(fd, &folder) != 0) ThrowErrnoFor(errno, path);
  if (folder.st_dev != last.st_dev || folder.st_ino != last.st_ino) {
    refuse(resolved, "changed while it was checked");
  }
  return resolved;
}

}  // namespace platform

#include "platform/storage/app_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <random>
#include <system_error>

#include "platform/core/private_folder.h"
#include "platform/core/user_folders.h"

namespace platform::storage {
namespace {

using ::platform::RetryOnEintr;
using ::platform::UniqueFd;

constexpr char kFolderName[] = "tavrone-files";

// A temporary file of a write in progress starts so; lists leave such names
// out, since the page never made them.
constexpr std::string_view kTemporaryPrefix = ".~tavrone-";

// Files and folders are made for their owner alone. A replaced file takes this mode too, since the
// rename brings in a new file rather than rewriting the old one.
constexpr mode_t kFileMode = 0600;

// A temporary file untouched for this long has no writer any more: a write
// of the largest file takes seconds on a slow disk.
constexpr auto kLeftoverAge = std::chrono::minutes(1);
constexpr mode_t kFolderMode = 0700;

std::string Reason(int error) { return std::error_code(error, std::generic_category()).message(); }

std::string Quoted(std::string_view uri) { return "'" + std::string(uri) + "'"; }

// Used where the URI or what it leads to is not acceptable, as opposed to a failed system call,
// which goes through Failure::Raise.
[[noreturn]] void Refuse(std::string_view uri, std::string const& why) {
  throw FileError("ERR_MISSING_PERMISSION", "Missing permission for uri: " + std::string(uri) + " (" + why + ")");
}

// How one operation reports a failure of the system.
struct Failure {
  // Held as a bare pointer, so it must outlive the Failure; the callers pass string literals.
  char const* code;
  std::string text;  // names the URI

  // Callers that make another call before raising must save errno first, because that call may
  // change it.
  [[noreturn]] void Raise(int error) const { throw FileError(code, text + ": " + Reason(error)); }
  [[noreturn]] void Raise(std::string const& why) const { throw FileError(code, text + ": " + why); }
};

[[noreturn]] void NotAFile(std::string_view uri) {
  throw FileError("ERR_INVALID_TYPE_FILE",
                  "A folder with the same name already exists in the file location: " + std::string(uri));
}

[[noreturn]] void NotAFolder(std::string_view uri) {
  throw FileError("ERR_INVALID_TYPE_DIRECTORY",
                  "A file with the same name already exists in the directory location: " + std::string(uri));
}

// The limit is shown in whole MiB: shifting right by 20 divides by 1048576. The size is the one
// the file would have reached, or the amount read when the limit was passed.
[[noreturn]] void TooLarge(std::string_view uri, std::uint64_t size) {
  throw FileError("ERR_FILE_TOO_LARGE", "File " + Quoted(uri) + " would hold " + std::to_string(size) +
                                            " bytes, more than the " + std::to_string(kLargestFile >> 20) +
                                            " MiB a file of the app's may hold");
}

bool IsTemporaryName(std::string_view name) { return name.starts_with(kTemporaryPrefix); }

// Two 32-bit random numbers give 16 hex digits, which with the closing NUL take 17 of the 20
// bytes. The generator is per thread, so threads need no lock. A name that is taken after all is
// not reused: the O_EXCL in WriteTemporary makes the open fail.
std::string TemporaryName() {
  thread_local std::random_device random;
  char tail[20];
  std::snprintf(tail, sizeof tail, "%08x%08x", random(), random());
  return std::string(kTemporaryPrefix) + tail;
}

// The entry's status without following a link; the folder itself for an
// empty name. 0, or the errno.
int StatEntry(int dir, std::string const& name, struct statx& info) {
  // With AT_EMPTY_PATH and an empty name, statx reports on the descriptor itself, which is how a
  // URI of a root gets its status. Any other name is looked at without following a link, so a link
  // is reported as a link.
  int flags = name.empty() ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW;
  if (::statx(dir, name.c_str(), flags | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
    return errno;
  }
  return 0;
}

// The status comes from StatEntry, which does not follow links, so a link is Other even when it
// points to a file or folder. FIFOs, sockets and devices are Other too.
EntryType TypeOf(struct statx const& info) {
  if (S_ISREG(info.stx_mode)) return EntryType::File;
  if (S_ISDIR(info.stx_mode)) return EntryType::Directory;
  return EntryType::Other;
}

// Opens a folder below dir by one name, never through a link.
int OpenFolderAt(int dir, std::string const& name) {
  // An empty name means the folder itself. It is duplicated so that the caller owns a descriptor
  // to close, and the root's own one stays open.
  if (name.empty()) return ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  return RetryOnEintr([&] { return ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
}

// Asked after a failed open to tell a link from a plain file, since opening with O_DIRECTORY and
// O_NOFOLLOW can report both as ENOTDIR. It may change errno, so callers save the error before
// asking.
bool IsLink(int dir, std::string const& name) {
  struct stat info {};
  return ::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// What a URI names, found: the open folder that holds the entry, and its
// name there ("" when the URI is one of the app's folders itself).
struct Target {
  // Holds nothing when Walk was called with quiet_missing and a folder on the way is absent.
  // Callers that ask for that must test it before using name.
  UniqueFd dir;
  std::string name;
  std::string uri;
  AppFolders::Root const* root = nullptr;
  std::vector<std::string> names;  // below the root
};

// Walks to the folder holding the entry. A folder missing on the way is made
// when make_missing, else the failure's error (or, with quiet_missing, a
// target with no folder, for questions such as "does it exist").
Target Walk(AppFolders::Root const& root, std::vector<std::string> names, std::string_view uri,
            Failure const& failure, bool make_missing, bool quiet_missing = false) {
  Target target;
  target.uri = std::string(uri);
  target.root = &root;
  target.names = names;
  // Starts from a copy of the root's descriptor, so that moving on to the next folder closes the
  // copy and not the root.
  UniqueFd dir(::fcntl(root.fd.get(), F_DUPFD_CLOEXEC, 0));
  if (!dir) failure.Raise(errno);
  // Stops before the last name, which is left for the operation to judge. For a/b/c it opens a,
  // then b, and returns c as the name; for a single name or none it returns the root folder
  // itself.
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    std::string const& name = names[i];
    int fd = OpenFolderAt(dir.get(), name);
    if (fd < 0 && errno == ENOENT && make_missing) {
      // EEXIST is no failure: another process may have made the folder since the open. The second
      // open then decides, and still refuses a link or a file that took the name. Folders made
      // here stay even when the operation fails later.
      if (::mkdirat(dir.get(), name.c_str(), kFolderMode) != 0 && errno != EEXIST) failure.Raise(errno);
      fd = OpenFolderAt(dir.get(), name);
    }
    if (fd < 0) {
      // Saved before IsLink, whose own system call could overwrite it. The link test comes first
      // so that a link on the way is refused even for callers that want missing folders kept
      // quiet.
      int error = errno;
      if (IsLink(dir.get(), name)) Refuse(uri, "'" + name + "' on its way is a link");
      if (quiet_missing && (error == ENOENT || error == ENOTDIR)) return target;
      failure.Raise(error);
    }
    // Closes the folder above; at most one folder of the path is held between steps.
    dir.reset(fd);
  }
  target.dir = std::move(dir);
  if (!names.empty()) target.name = names.back();
  return target;
}

// The whole content of a regular file, bounded.
// A regular file of the folder's, opened for reading; its status in info.
UniqueFd OpenRegularFile(int dir, std::string const& name, std::string_view uri, struct stat& info,
                         Failure const& failure) {
  if (name.empty()) NotAFile(uri);
  // Non-blocking, so that a FIFO planted here is opened without waiting for
  // a writer, and then refused.
  UniqueFd fd(RetryOnEintr(
      [&] { return ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
  // With O_NOFOLLOW a link as the last name fails with ELOOP. A missing file gets its own code, so
  // that callers can tell it from one that cannot be read.
  if (!fd) {
    int error = errno;
    if (error == ELOOP) Refuse(uri, "it is a link");
    if (error == ENOENT) throw FileError("ERR_FILE_NOT_EXISTS", "File " + Quoted(uri) + " does not exist");
    failure.Raise(error);
  }
  // The type is taken from the open descriptor, not from the name, so it describes the very file
  // that will be read even if the name is given to another file in the meantime.
  if (::fstat(fd.get(), &info) != 0) failure.Raise(errno);
  if (S_ISDIR(info.st_mode)) NotAFile(uri);
  if (!S_ISREG(info.st_mode)) Refuse(uri, "it is not a regular file");
  return fd;
}

// The whole content of a regular file, bounded.
std::string ReadEntry(int dir, std::string const& name, std::string_view uri) {
  Failure failure{"ERR_FILE_NOT_READABLE", "File " + Quoted(uri) + " is not readable"};
  struct stat info {};
  UniqueFd fd = OpenRegularFile(dir, name, uri, info, failure);
  // Checked before the buffer is made, so an oversized file costs no memory. The size may still
  // change during the read, which is why the loop checks again.
  if (static_cast<std::uint64_t>(info.st_size) > kLargestFile) TooLarge(uri, static_cast<std::uint64_t>(info.st_size));
  std::string content;
  content.resize(static_cast<std::size_t>(info.st_size));
  // The buffer starts at the size fstat gave. Once it is full it grows by up to 64 KiB, but to no
  // more than one byte above the limit: that byte is enough to prove the file too large. A 10-byte
  // file is read into 10 bytes, then the buffer grows and the next read returns 0, which ends the
  // loop.
  std::size_t have = 0;
  for (;;) {
    // One byte of room beyond what fstat said shows a file that grew.
    if (have == content.size()) content.resize(std::min<std::size_t>(content.size() + 65536, kLargestFile + 1));
    ssize_t got = RetryOnEintr([&] { return ::read(fd.get(), content.data() + have, content.size() - have); });
    if (got < 0) failure.Raise(errno);
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
    if (have > kLargestFile) TooLarge(uri, have);
  }
  // Cuts off the room that was never filled, also when the file shrank after fstat.
  content.resize(have);
  return content;
}

void WriteAll(int fd, std::string_view bytes, Failure const& failure) {
  // A write may take only part of the bytes, so what was taken is dropped from the front and the
  // rest is tried again. Empty content makes no call at all.
  while (!bytes.empty()) {
    ssize_t wrote = RetryOnEintr([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (wrote < 0) failure.Raise(errno);
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

// Writes the bytes to a new temporary file in folder, flushed; its name.
std::string WriteTemporary(int folder, std::string_view bytes, Failure const& failure) {
  std::string temporary = TemporaryName();
  // O_EXCL guarantees that the file is new, so nothing that already bears the name is written to.
  UniqueFd fd(RetryOnEintr([&] {
    return ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  }));
  if (!fd) failure.Raise(errno);
  try {
    WriteAll(fd.get(), bytes, failure);
    // Flushed before the caller renames it. Otherwise a crash could leave the final name on a file
    // whose content never reached the disk.
    if (::fsync(fd.get()) != 0) failure.Raise(errno);
  } catch (...) {
    ::unlinkat(folder, temporary.c_str(), 0);
    // The half-written file is removed first, then the first error goes on to the caller.
    throw;
  }
  return temporary;
}

// Replaces the entry with a file of these bytes in one step: written whole
// to a temporary file, flushed, renamed over it. The temporary file is made
// at the top of the app's folder (root), where the next run clears what a
// killed writer left; in the entry's own folder only when that is on
// another file system.
void ReplaceEntry(int root, int dir, std::string const& name, std::string_view bytes, std::string_view uri) {
  Failure failure{"ERR_FILE_NOT_WRITABLE", "File " + Quoted(uri) + " is not writable"};
  if (bytes.size() > kLargestFile) TooLarge(uri, bytes.size());
  // The rename would silently take the place of a link or a FIFO, so what is there now is examined
  // first. Only a regular file or nothing at all may be replaced.
  struct statx info {};
  int error = StatEntry(dir, name, info);
  if (error == 0) {
    if (S_ISDIR(info.stx_mode)) NotAFile(uri);
    if (S_ISLNK(info.stx_mode)) Refuse(uri, "it is a link");
    if (!S_ISREG(info.stx_mode)) Refuse(uri, "it is not a regular file");
  } else if (error != ENOENT) {
    failure.Raise(error);
  }
  // A rename works only within one file system, so the root is tried first and the entry's own
  // folder is the fallback after EXDEV. The content is then written a second time. Until a rename
  // succeeds, the old file stays whole under its name.
  int folder = root;
  std::string temporary = WriteTemporary(folder, bytes, failure);
  if (::renameat(folder, temporary.c_str(), dir, name.c_str()) != 0) {
    int error = errno;
    ::unlinkat(folder, temporary.c_str(), 0);
    if (error != EXDEV) failure.Raise(error);
    folder = dir;
    temporary = WriteTemporary(folder, bytes, failure);
    if (::renameat(folder, temporary.c_str(), dir, name.c_str()) != 0) {
      error = errno;
      ::unlinkat(folder, temporary.c_str(), 0);
      failure.Raise(error);
    }
  }
  // The new name on the disk too; a failure here leaves the file written.
  ::fsync(dir);
}

// Declared ahead because RemoveEntry and RemoveTree call each other, one level of folders at a
// time.
void RemoveTree(int parent, std::string const& name, Failure const& failure);

// The caller says whether it is a folder, from a status that did not follow links. A link to a
// folder therefore counts as a plain entry: the link is unlinked and its target is left alone.
void RemoveEntry(int dir, std::string const& name, bool is_directory, Failure const& failure) {
  if (is_directory) {
    RemoveTree(dir, name, failure);
  } else if (::unlinkat(dir, name.c_str(), 0) != 0) {
    failure.Raise(errno);
  }
}

// The names in an open folder, without "." and "..".
std::vector<std::pair<std::string, bool>> Entries(int dir, Failure const& failure) {
  // fdopendir takes over the descriptor it is given and closedir closes it, so it gets a copy and
  // the caller's stays usable. If fdopendir fails, the copy is still ours to close.
  int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) failure.Raise(errno);
  DIR* stream = ::fdopendir(copy);
  if (!stream) {
    int error = errno;
    ::close(copy);
    failure.Raise(error);
  }
  // The copy shares its offset with the folder's own descriptor, which an
  // earlier listing left at the end.
  ::rewinddir(stream);
  std::vector<std::pair<std::string, bool>> entries;
  while (dirent* entry = ::readdir(stream)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool is_directory = entry->d_type == DT_DIR;
    // Some file systems do not give the type with the name; then the entry itself is asked,
    // without following a link. An entry that has vanished by then counts as not a folder.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      is_directory = ::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
    }
    entries.emplace_back(std::move(name), is_directory);
  }
  ::closedir(stream);
  // Readdir has no fixed order. Sorting by the bytes of the name makes listings repeatable; \"B\"
  // comes before \"a\".
  std::sort(entries.begin(), entries.end());
  return entries;
}

void RemoveTree(int parent, std::string const& name, Failure const& failure) {
  UniqueFd dir(OpenFolderAt(parent, name));
  if (!dir) failure.Raise(errno);
  // Goes depth first, as a folder can be removed only when it is empty. The first failure stops
  // the work, and what was deleted until then is gone. Each level keeps a descriptor open while
  // its children are removed.
  for (auto const& [child, is_directory] : Entries(dir.get(), failure)) {
    RemoveEntry(dir.get(), child, is_directory, failure);
  }
  if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) failure.Raise(errno);
}

// Adds up the lengths of the regular files, not the disk blocks they take. Links and other kinds
// count nothing, and a subfolder that cannot be opened is left out rather than failing the whole
// sum.
std::uint64_t TreeSize(int dir, Failure const& failure) {
  std::uint64_t total = 0;
  for (auto const& [child, is_directory] : Entries(dir, failure)) {
    if (is_directory) {
      UniqueFd below(OpenFolderAt(dir, child));
      if (below) total += TreeSize(below.get(), failure);
      continue;
    }
    struct stat info {};
    if (::fstatat(dir, child.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
      total += static_cast<std::uint64_t>(info.st_size);
    }
  }
  return total;
}

void CopyTree(int root, int from_parent, std::string const& from_name, int to_parent, std::string const& to_name,
              std::string_view uri, Failure const& failure) {
  UniqueFd from(OpenFolderAt(from_parent, from_name));
  if (!from) failure.Raise(errno);
  // The destination must not exist yet: mkdirat fails on a name that is taken, so a copy never
  // merges into a folder.
  if (::mkdirat(to_parent, to_name.c_str(), kFolderMode) != 0) failure.Raise(errno);
  UniqueFd to(OpenFolderAt(to_parent, to_name));
  if (!to) failure.Raise(errno);
  for (auto const& [child, is_directory] : Entries(from.get(), failure)) {
    if (IsTemporaryName(child)) continue;
    // Only for messages, so that an error names the child it concerns. The name is added without
    // percent escapes.
    std::string child_uri = std::string(uri) + "/" + child;
    if (is_directory) {
      CopyTree(root, from.get(), child, to.get(), child, child_uri, failure);
    } else {
      // Files go through the same read and replace as a single copy, so the size limit holds for
      // each, and a link in the tree stops the copy with a refusal. What was copied before that
      // stays.
      ReplaceEntry(root, to.get(), child, ReadEntry(from.get(), child, child_uri), child_uri);
    }
  }
}

std::int64_t Milliseconds(struct statx_timestamp const& at) {
  // The nanoseconds count forward from the second, also before 1970: -1 s and 500000000 ns give
  // -1000 + 500 = -500.
  return static_cast<std::int64_t>(at.tv_sec) * 1000 + at.tv_nsec / 1000000;
}

bool IsUnreserved(unsigned char c) {
  // Characters that may stand as they are in a path. '/', '?', '#' and '%' are not among them:
  // PathNames gives these a meaning, so a name that holds one must be escaped to come back
  // unchanged.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-._~!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
}

void AppendEncoded(std::string& out, std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Works on bytes, so a UTF-8 letter becomes several escapes: é, the bytes C3 A9, is written
  // %C3%A9. The unsigned type keeps bytes above 127 from turning into negative indexes.
  for (unsigned char c : name) {
    if (IsUnreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> names;
  // Empty pieces are dropped, so doubled, leading and trailing slashes do not matter: \"/a//b/\"
  // gives a and b. Moving past each end by one takes the position beyond the size after the last
  // piece, which ends the loop.
  for (std::size_t at = 0; at <= path.size();) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    if (end > at) names.emplace_back(path.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

// Removes the temporary files of writers that are gone: untouched for
// kLeftoverAge, long past any write in progress. Best effort; what cannot
// be removed now is left for the next run.
void RemoveLeftovers(int root) {
  // Its texts are empty because the error is caught just below and never shown.
  Failure ignored{"", ""};
  std::vector<std::pair<std::string, bool>> entries;
  try {
    entries = Entries(root, ignored);
  } catch (FileError const&) {
    return;
  }
  auto written_before = std::chrono::system_clock::now() - kLeftoverAge;
  for (auto const& [name, is_directory] : entries) {
    struct stat info {};
    // Folders, links and names without the prefix are left alone, as WriteTemporary makes only
    // regular files with it.
    if (is_directory || !IsTemporaryName(name) || ::fstatat(root, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode)) {
      continue;
    }
    // Whole seconds are enough against an age of a minute: a file last written 61 seconds ago
    // goes, one written 30 seconds ago stays.
    auto modified = std::chrono::system_clock::time_point(std::chrono::seconds(info.st_mtim.tv_sec));
    if (modified < written_before) ::unlinkat(root, name.c_str(), 0);
  }
}

AppFolders::Root OpenRoot(std::string path) {
  while (path.size() > 1 && path.ends_with('/')) path.pop_back();
  // Trailing slashes were cut first, except for a lone \"/\". Leftovers are cleared here, so this
  // happens once for each root when an AppFolders is made.
  AppFolders::Root root;
  root.fd = ::platform::OpenPrivateFolder(path);
  root.path = std::move(path);
  RemoveLeftovers(root.fd.get());
  return root;
}

}  // namespace

std::vector<std::string> PathNames(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (!uri.starts_with(kScheme)) Refuse(uri, "only file:// URIs name the app's files");
  std::string_view path = uri.substr(kScheme.size());
  if (path.starts_with("localhost/")) path.remove_prefix(std::string_view("localhost").size());
  if (!path.starts_with('/')) Refuse(uri, "it names another host");
  // The query and fragment are cut before decoding, so an escaped %3F or %23 stays part of the
  // name.
  path = path.substr(0, path.find_first_of("?#"));
  std::vector<std::string> names;
  // Split first, decoded after, so that an escape cannot add a separator or change how the path is
  // divided.
  for (std::string const& raw : SplitPath(path)) {
    std::string name;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '%') {
        name += raw[i];
        continue;
      }
      // Both digits must be inside the name, else the escape is broken. In \"%41\" the digits 4
      // and 1 give 4 * 16 + 1 = 65, the letter A; \"%4\" is refused.
      int high = i + 2 < raw.size() ? HexValue(raw[i + 1]) : -1;
      int low = high >= 0 ? HexValue(raw[i + 2]) : -1;
      if (low < 0) Refuse(uri, "it has a broken percent escape");
      name += static_cast<char>(high * 16 + low);
      i += 2;
    }
    // The checks look at the decoded name, so \"%2e%2e\" is refused just like \"..\". A NUL would
    // cut the name short in the system calls, and a '/' would make it reach through a second
    // folder.
    if (name.find('\0') != std::string::npos) Refuse(uri, "a name in it holds a NUL character");
    if (name.find('/') != std::string::npos) Refuse(uri, "a name in it holds an escaped '/'");
    if (name == ".") continue;
    if (name == "..") Refuse(uri, "it climbs with '..'");
    names.push_back(std::move(name));
  }
  return names;
}

std::string UriOf(std::string_view root_path, std::vector<std::string> const& names, bool directory) {
  std::string uri = "file://";
  std::vector<std::string> all = SplitPath(root_path);
  all.insert(all.end(), names.begin(), names.end());
  for (std::string const& name : all) {
    uri += '/';
    AppendEncoded(uri, name);
  }
  if (all.empty() || directory) uri += '/';
  return uri;
}

// Opens both roots and clears their leftovers. If either cannot be opened the exception leaves the
// constructor, so an existing object has both.
AppFolders::AppFolders(std::string document_path, std::string cache_path)
    : document_(OpenRoot(std::move(document_path))), cache_(OpenRoot(std::move(cache_path))) {}

AppFolders AppFolders::ForCurrentUser() {
  return AppFolders(::platform::XdgFolder("XDG_DATA_HOME", ".local/share") + "/" + kFolderName,
                    ::platform::XdgFolder("XDG_CACHE_HOME", ".cache") + "/" + kFolderName);
}

std::string AppFolders::DocumentUri() const { return UriOf(document_.path, {}, true); }
std::string AppFolders::CacheUri() const { return UriOf(cache_.path, {}, true); }

// Leaves in names only the part below the root it returns; the names are empty when the URI is the
// root itself. The reference is to a member, so callers can compare addresses to learn whether two
// URIs share a root.
AppFolders::Root const& AppFolders::RootFor(std::string_view uri, std::vector<std::string>& names) const {
  names = PathNames(uri);
  Root const* best = nullptr;
  std::size_t best_depth = 0;
  for (Root const* root : {&document_, &cache_}) {
    std::vector<std::string> prefix = SplitPath(root->path);
    // Whole names are compared, not characters, so /x/files does not cover /x/files2. If one root
    // lies inside the other, the deeper one wins; with equal depth the documents come first.
    if (prefix.size() <= names.size() && std::equal(prefix.begin(), prefix.end(), names.begin()) &&
        (!best || prefix.size() > best_depth)) {
      best = root;
      best_depth = prefix.size();
    }
  }
  if (!best) Refuse(uri, "it is outside the app's document and cache folders");
  names.erase(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(best_depth));
  // A temporary name is refused at every level, so a caller can neither reach a write in progress
  // nor make a file that RemoveLeftovers would later delete.
  for (std::string const& name : names) {
    if (IsTemporaryName(name)) Refuse(uri, "the name is one the app's own writes use");
  }
  return *best;
}

PathInfo AppFolders::Info(std::string_view uri) const {
  std::vector<std::string> names;
  Root const& root = RootFor(uri, names);
  Failure failure{"ERR_UNABLE_TO_GET_INFO", "Unable to get info from " + Quoted(uri)};
  Target target = Walk(root, std::move(names), uri, failure, false, true);
  // A missing entry, or a missing folder on the way, is an answer and not an error: the info is
  // returned as it was made, with nothing filled in.
  PathInfo info;
  if (!target.dir) return info;
  struct statx status {};
  int error = StatEntry(target.dir.get(), target.name, status);
  if (error == ENOENT || error == ENOTDIR) return info;
  if (error != 0) failure.Raise(error);
  info.type = TypeOf(status);
  // For a folder this is the size of its own entry; the sum of its content comes from Size.
  info.size = status.stx_size;
  info.modification_ms = Milliseconds(status.stx_mtime);
  // Not every file system records a birth time. The mask tells whether it was given, and otherwise
  // the field is left as it was.
  if (status.stx_mask & STATX_BTIME) info.creation_ms = Milliseconds(status.stx_btime);
  return info;
}

std::uint64_t AppFolders::Size(std::string_view uri) const {
  std::vector<std::string> names;
  Root const& root = RootFor(uri, names);
  Failure failure{"ERR_UNABLE_TO_GET_SIZE", "Unable to get file or directory size: " + std::string(uri)};
  // Unlike Info, a missing folder or entry is an error here, since there is no size to give.
  Target target = Walk(root, std::move(names), uri, failure, false);
  struct statx status {};
  if (int error = StatEntry(target.dir.get(), target.name, status)) failure.Raise(error);
  switch (TypeOf(status)) {
    case EntryType::File:
      return status.stx_size;
    case EntryType::Directory: {
      UniqueFd dir(OpenFolderAt(target.dir.get(), target.name));
      if (!dir) failure.Raise(errno);
      return TreeSize(dir.get(), failure);
    }
    default:
      Refuse(uri, "it is neither a file nor a folder");
  }
}

void AppFolders::CreateFile(std::string_view uri, CreateOptions options) const {
  std::vector<std::string> names;
  Root const& root = RootFor(uri, names);
  Failure failure{"ERR_UNABLE_TO_CREATE", "Unable to create file or directory: " + std::string(uri)};
  Target target = Walk(root, std::move(names), uri, failure, options.intermediates);
  if (target.name.empty()) NotAFile(uri);
  struct statx status {};
  int error = StatEntry(target.dir.get(), target.name, status);
  if (error == 0) {
    if (S_ISDIR(status.stx_mode)) NotAFile(uri);
    if (!options.overwrite) throw FileError("ERR_FILE_ALREADY_EXISTS", "File " + Quoted(uri) + " already exists");
    // Overwriting means replacing the file with an empty one in a single step.
    ReplaceEntry(root.fd.get(), target.dir.get(), target.name, {}, uri);
    return;
  }
  if (error != ENOENT) failure.Raise(error);
  UniqueFd fd(RetryOnEintr([&] {
    return ::openat(target.dir.get(), target.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    kFileMode);
  }));
  if (!fd) {
    // Something took the name between the check above and this open. O_EXCL keeps it untouched,
    // and the caller gets the same error as if it had been there from the start.
    if (errno == EEXIST) throw FileError("ERR_FILE_ALREADY_EXISTS", "File " + Quoted(uri) + " already exists");
    failure.Raise(errno);
  }
}

void AppFolders::CreateDirectory(std::string_view uri, CreateOptions options) const {
  std::vector<std::string> names;
  Root const& root = RootFor(uri, names);
  Failure failure{"ERR_UNABLE_TO_CREATE", "Unable to create file or directory: " + std::string(uri)};
  Target target = Walk(root, std::move(names), uri, failure, options.intermediates);
  struct statx status {};
  int error = StatEntry(target.dir.get(), target.name, status);
  if (error == 0) {
    // Only a folder can be accepted or replaced here; anything else under the name is an error
    // even with overwrite.
    if (!S_ISDIR(status.stx_mode)) {
      if (S_ISLNK(status.stx_mode)) Refuse(uri, "it is a link");
      NotAFolder(uri);
    }
    // Comes before overwrite, so with both options set an existing folder keeps its content.
    if (options.idempotent) return;
    // The empty name is the root itself, which is never removed to be made anew.
    if (!options.overwrite || target.name.empty()) {
      throw FileError("ERR_FILE_ALREADY_EXISTS", "File " + Quoted(uri) + " already exists");
    }
    RemoveTree(target.dir.get(), target.name, failure);
  } else if (error != ENOENT) {
    failure.Raise(error);
  }
  if (::mkdirat(target.dir.get(), target.name.c_str(), kFolderMode) != 0) failure.Raise(errno);
}

void AppFolders::Write(std::string_view uri, std::string_view bytes, bool append) const {
  std::vector<std::string> names;
  Root const& root = RootFor(uri, names);
  Failure failure{"ERR_FILE_NOT_WRITABLE", "File " + Quoted(uri) + " is not writable"};
  Target target = Walk(root, std::move(names), uri, failure, false);
  if (target.name.empty()) NotAFile(uri);
  if (!append) {
    ReplaceEntry(root.fd.get(), target.dir.get(), target.name, bytes, uri);
    return;
  }
  std::string content;
  struct statx status {};
  // Any failure here leaves the content empty, so appending to a missing file creates it. Other
  // errors are not lost: ReplaceEntry looks at the entry again and raises them.
  if (StatEntry(target.dir.get(), target.name, status) == 0) {
    content = ReadEntry(target.dir.get(), target.name, uri);
  }
  // Checked before the two parts are joined. Appending rewrites the whole file, so a reader sees
  // either the old content or the complete new one.
  if (content.size() + bytes.size() > kLargestFile) TooLarge(uri, content.size() + bytes.size());
  content.append(bytes);
  ReplaceEntry(root.fd.get(), target.dir.get(), target.name, content, uri);
}

std::string AppFolders::Read(std::string_view uri) const {
  std::vector<std::string> names;
  Root const& root = RootFor(uri, names);
  Failure failure{"ERR_FILE_NOT_READABLE", "File " + Quoted(uri) + " is not readable"};
  // Asks for quiet_missing so that a missing folder on the way gives the same \"does not exist\"
  // error as a missing file, not the general one.
  Target target = Walk(root, std::move(names), uri, failure, false, true);
  if (!target.dir) throw FileError("ERR_FILE_NOT_EXISTS", "File " + Quoted(uri) + " does not exist");
  return ReadEntry(target.dir.get(), target.name, uri);
}

std::string AppFolders::Md5(std::string_view uri) const {
  std::vector<std::string> names;
  Root const& root = RootFor(uri, names);
  Failure failure{"ERR_FILE_NOT_READABLE", "File " + Quoted(uri) + " is not readable"};
  Target target = Walk(root, std::move(names), uri, failure, false, true);
  if (!target.dir) throw FileError("ERR_FILE_NOT_EXISTS", "File " + Quoted(uri) + " does not exist");
  struct stat info {};
  UniqueFd fd = OpenRegularFile(target.dir.get(), target.name, uri, info, failure);
  // Read in pieces: a digest has no need of the size bound.
  std::unique_ptr<GChecksum, decltype(&g_checksum_free)> checksum(g_checksum_new(G_CHECKSUM_MD5), g_checksum_free);
  std::vector<guchar> piece(1 << 16);
  for (;;) {
    ssize_t got = RetryOnEintr([&] { return ::read(fd.get(), piece.data(), piece.size()); });
    if (got < 0) failure.Raise(errno);
    if (got == 0) break;
    g_checksum_update(checksum.get(), piece.data(), got);
  }
  // The text belongs to the checksum. It is copied into the returned string before the checksum is
  // freed.
  return g_checksum_get_string(checksum.get());
}

std::vector<ListEntry> AppFolders::List(std::string_view uri) const {
  std::vector<std::string> names;
  Root const& root = RootFor(uri, names);
  Failure failure{"ERR_DIRECTORY_NOT_READABLE", "Directory " + Quoted(uri) + " is not readable"};
  // The names are copied, not moved, because they are needed below to build the URIs of the
  // children.
  Target target = Walk(root, names, uri, failure, false, true);
  auto missing = [&] { return FileError("ERR_DIRECTORY_NOT_EXISTS", "Directory " + Quoted(uri) + " does not exist"); };
  if (!target.dir) throw missing();
  UniqueFd dir(OpenFolderAt(target.dir.get(), target.name));
  if (!dir) {
    int error = errno;
    // A missing folder is told apart first. A link must be tested before ENOTDIR, which could
    // otherwise report it as a plain file.
    if (error == ENOENT) throw missing();
    if (IsLink(target.dir.get(), target.name)) Refuse(uri, "it is a link");
    if (error == ENOTDIR) NotAFolder(uri);
    failure.Raise(error);
  }
  std::vector<ListEntry> list;
  for (auto& [name, is_directory] : Entries(dir.get(), failure)) {
    if (IsTemporaryName(name)) continue;
    // Adds the child to the folder's own names just long enough to build its URI, then takes it
    // off again for the next one.
    names.push_back(name);
    list.push_back({UriOf(root.path, names, is_directory), is_directory});
    names.pop_back();
  }
  return list;
}

void AppFolders::Delete(std::string_view uri) const {
  std::vector<std::string> names;
  Root const& root = RootFor(uri, names);
  Failure failure{"ERR_UNABLE_TO_DELETE", "Unable to delete file or directory: " + std::string(uri)};
  Target target = Walk(root, std::move(names), uri, failure, false, true);
  // The root is held open for the life of the object and every operation starts from it, so it may
  // not be deleted.
  if (target.dir && target.name.empty()) failure.Raise(std::string("it is one of the app's own folders"));
  struct statx status {};
  // A missing folder on the way is treated as a missing entry, so both give the same message.
  int error = target.dir ? StatEntry(target.dir.get(), target.name, status) : ENOENT;
  if (error == ENOENT || error == ENOTDIR) failure.Raise(std::string("it does not exist"));
  if (error != 0) failure.Raise(error);
  RemoveEntry(target.dir.get(), target.name, S_ISDIR(status.stx_mode), failure);
}

void AppFolders::Copy(std::string_view from, std::string_view to, bool overwrite) const {
  Failure failure{"ERR_UNABLE_TO_COPY", "Unable to copy file or directory: " + std::string(from)};
  std::vector<std::string> from_names;
  std::vector<std::string> to_names;
  Root const& from_root = RootFor(from, from_names);
  Root const& to_root = RootFor(to, to_names);
  Target source = Walk(from_root, from_names, from, failure, false);
  Target destination = Walk(to_root, to_names, to, failure, false);
  struct statx status {};
  if (int error = StatEntry(source.dir.get(), source.name, status)) failure.Raise(error);
  EntryType type = TypeOf(status);
  if (type == EntryType::Other) Refuse(from, "it is neither a file nor a folder");
  // The destination lies inside the source when the source's names begin the destination's: a into
  // a/b is refused, a into ab is not. Without this the copy would go on into the folder it is
  // making. A root has no names, so it can be copied only into the other root.
  if (type == EntryType::Directory && &from_root == &to_root && to_names.size() >= from_names.size() &&
      std::equal(from_names.begin(), from_names.end(), to_names.begin())) {
    failure.Raise("a folder cannot be copied into itself");
  }
  if (destination.name.empty()) throw FileError("ERR_DESTINATION_ALREADY_EXISTS", "Destination already exists");
  struct statx there {};
  if (StatEntry(destination.dir.get(), destination.name, there) == 0) {
    if (!overwrite) throw FileError("ERR_DESTINATION_ALREADY_EXISTS", "Destination already exists");
    RemoveEntry(destination.dir.get(), destination.name, S_ISDIR(there.stx_mode), failure);
  }
  if (type == EntryType::File) {
    ReplaceEntry(to_root.fd.get(), destination.dir.get(), destination.name,
                 ReadEntry(source.dir.get(), source.name, from), to);
  } else {
    CopyTree(to_root.fd.get(), source.dir.get(), source.name, destination.dir.get(), destination.name, from,
             failure);
  }
}

void AppFolders::Move(std::string_view from, std::string_view to, bool overwrite) const {
  Failure failure{"ERR_UNABLE_TO_MOVE", "Unable to move file or directory: " + std::string(from)};
  std::vector<std::string> from_names;
  std::vector<std::string> to_names;
  Root const& from_root = RootFor(from, from_names);
  Root const& to_root = RootFor(to, to_names);
  Target source = Walk(from_root, from_names, from, failure, false);
  Target destination = Walk(to_root, to_names, to, failure, false);
  if (source.name.empty()) failure.Raise(std::string("it is one of the app's own folders"));
  if (destination.name.empty()) throw FileError("ERR_DESTINATION_ALREADY_EXISTS", "Destination already exists");
  struct statx status {};
  if (int error = StatEntry(source.dir.get(), source.name, status)) failure.Raise(error);
  struct statx there {};
  if (StatEntry(destination.dir.get(), destination.name, there) == 0) {
    if (!overwrite) throw FileError("ERR_DESTINATION_ALREADY_EXISTS", "Destination already exists");
    // Moving an entry onto itself does nothing. Without this return, the removal below would
    // delete the source.
    if (&from_root == &to_root && from_names == to_names) return;
    RemoveEntry(destination.dir.get(), destination.name, S_ISDIR(there.stx_mode), failure);
  }
  // Refuses to replace anything, so an entry that appeared at the destination after the check is
  // kept and reported as EEXIST.
  if (::renameat2(source.dir.get(), source.name.c_str(), destination.dir.get(), destination.name.c_str(),
                  RENAME_NOREPLACE) == 0) {
    return;
  }
  int error = errno;
  if (error == EEXIST) throw FileError("ERR_DESTINATION_ALREADY_EXISTS", "Destination already exists");
  // Only a move between file systems is done by copying; every other error is final. A failure
  // during that copy carries the code of Copy, not of Move.
  if (error != EXDEV) failure.Raise(error);
  // The cache on another file system than the documents: copied, then the
  // source removed.
  Copy(from, to, overwrite);
  // Reached only when Copy has returned, so a failed copy leaves the source in place.
  RemoveEntry(source.dir.get(), source.name, S_ISDIR(status.stx_mode), failure);
}

AppFolders::Space AppFolders::DiskSpace() const {
  struct statvfs info {};
  if (::fstatvfs(document_.fd.get(), &info) != 0) {
    throw FileError("ERR_UNABLE_TO_GET_INFO", "Unable to get the disk's space: " + Reason(errno));
  }
  // Total first, then what is free to an ordinary user, without the blocks reserved for root. Both
  // counts are in units of f_frsize: 1000 blocks of 4096 bytes are 4096000 bytes. Only the file
  // system of the documents is asked.
  return {static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize,
          static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize};
}

}  // namespace platform::storage

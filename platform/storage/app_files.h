// The app's own files: a document folder and a cache folder, and the file
// calls the app's page may make in them, by file:// URI.
//
// The page is the app's sealed origin, so nothing it names reaches beyond
// these two folders. A URI is taken apart here (percent escapes decoded,
// "." dropped; "..", a NUL byte, another scheme or a path outside both
// folders refused), and the rest is walked one name at a time from the
// folder's open descriptor, never following a link: a link anywhere on the
// way, or a FIFO, device or socket where a file is expected, fails the call
// with an error naming the URI. Nothing is ever resolved from the path
// string again, so a folder renamed or replaced by a link meanwhile cannot
// lead a call elsewhere.
//
// Writes never touch the file in place: the new content goes to a temporary
// file at the top of the folder, is flushed, and is renamed over the old
// one, so a crash leaves the old content or the new, whole; opening the
// folders clears the temporary files of writers long gone. A file the page reads or writes
// may hold kLargestFile bytes at most, the most one bridge message carries
// once the bytes are in Base64.
//
// Errors carry the codes and texts apps already handle on phones (see
// FileError).
//
// Implemented in app_files.cpp.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/unique_fd.h"

namespace platform::storage {

inline constexpr std::uint64_t kLargestFile = std::uint64_t{48} << 20;

// A refused or failed call: code is the package's ("ERR_MISSING_PERMISSION",
// "ERR_FILE_ALREADY_EXISTS", ...), what() the message, naming the URI.
class FileError : public std::runtime_error {
 public:
  FileError(std::string code, std::string const& message) : std::runtime_error(message), code_(std::move(code)) {}
  std::string const& code() const noexcept { return code_; }

 private:
  std::string code_;
};

enum class EntryType { None, File, Directory, Other };

struct PathInfo {
  EntryType type = EntryType::None;
  std::uint64_t size = 0;
  std::int64_t modification_ms = 0;
  std::int64_t creation_ms = 0;  // 0 when the file system keeps no birth time
};

struct ListEntry {
  std::string uri;  // percent-encoded; a folder's ends with "/"
  bool is_directory = false;
};

struct CreateOptions {
  bool overwrite = false;
  bool intermediates = false;
  bool idempotent = false;  // a folder already there is no error
};

class AppFolders {
 public:
  // Both folders opened (made 0700 where missing) as private folders; raises
  // the platform error of a folder that cannot be made or trusted.
  AppFolders(std::string document_path, std::string cache_path);

  // $XDG_DATA_HOME/tavrone-files and $XDG_CACHE_HOME/tavrone-files.
  static AppFolders ForCurrentUser();

  // "file://" URIs of the two folders, ending with "/".
  std::string DocumentUri() const;
  std::string CacheUri() const;

  PathInfo Info(std::string_view uri) const;
  // A folder's size is the sum of the regular files below it.
  std::uint64_t Size(std::string_view uri) const;
  void CreateFile(std::string_view uri, CreateOptions options) const;
  void CreateDirectory(std::string_view uri, CreateOptions options) const;
  void Write(std::string_view uri, std::string_view bytes, bool append) const;
  std::string Read(std::string_view uri) const;
  // The file's MD5 digest in lowercase hex, whatever its size.
  std::string Md5(std::string_view uri) const;
  std::vector<ListEntry> List(std::string_view uri) const;
  // A folder with everything in it; a link itself, never what it names.
  void Delete(std::string_view uri) const;
  // to is the destination itself (a folder copied is made at to).
  void Copy(std::string_view from, std::string_view to, bool overwrite) const;
  void Move(std::string_view from, std::string_view to, bool overwrite) const;
  struct Space {
    std::uint64_t total = 0;
    std::uint64_t available = 0;
  };
  Space DiskSpace() const;

  struct Root {
    std::string path;  // absolute, no trailing "/"
    ::platform::UniqueFd fd;
  };

 private:
  Root document_;
  Root cache_;

  // The folder a URI lies in, and the names below it; a FileError for a
  // URI outside both.
  Root const& RootFor(std::string_view uri, std::vector<std::string>& names) const;
};

// The decoded names of a file URI's path ("file:///a/b%20c" -> {"a", "b c"}),
// or a FileError naming the URI for one this module never takes.
std::vector<std::string> PathNames(std::string_view uri);

// The URI of the absolute path made of these names, every byte outside the
// unreserved and path characters percent-encoded.
std::string UriOf(std::string_view root_path, std::vector<std::string> const& names, bool directory);

}  // namespace platform::storage

// Test helpers: waiting for an asynchronous operation from a plain thread,
// and a temporary data home.
#pragma once

#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/core/async.h"

namespace tavrone::testing {

// Blocks until the operation has ended, then gives its result or raises what
// ended it.
template <class T>
T Wait(platform::IAsyncOperation<T> const& operation) {
  std::mutex mutex;
  std::condition_variable done;
  bool ended = false;
  operation.Completed([&](auto const&, platform::AsyncStatus) {
    std::lock_guard lock(mutex);
    ended = true;
    done.notify_one();
  });
  {
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return ended; });
  }
  return operation.GetResults();
}

// A fresh folder under the system's temporary folder, removed again at the
// end of the test.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrone-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    // Tests make folders read-only; give them back before removing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryFolder(TemporaryFolder const&) = delete;
  TemporaryFolder& operator=(TemporaryFolder const&) = delete;

  std::filesystem::path const& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Points XDG_DATA_HOME at a temporary folder for the life of the object.
class TemporaryDataHome {
 public:
  TemporaryDataHome() {
    if (char const* old = ::getenv("XDG_DATA_HOME")) old_ = old;
    ::setenv("XDG_DATA_HOME", folder_.path().c_str(), 1);
  }
  ~TemporaryDataHome() {
    if (old_.empty()) {
      ::unsetenv("XDG_DATA_HOME");
    } else {
      ::setenv("XDG_DATA_HOME", old_.c_str(), 1);
    }
  }

  std::filesystem::path const& path() const { return folder_.path(); }
  // Where the items live.
  std::filesystem::path LocalFolder() const { return folder_.path() / "tavrone"; }

 private:
  TemporaryFolder folder_;
  std::string old_;
};

}  // namespace tavrone::testing

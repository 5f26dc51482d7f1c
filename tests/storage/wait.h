// Test helpers: waiting for an asynchronous operation from a plain thread,
// and a temporary data home.
#pragma once

#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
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

// Points XDG_DATA_HOME and XDG_CONFIG_HOME (where the protection key
// lives) at a temporary folder for the life of the object.
class TemporaryDataHome {
 public:
  TemporaryDataHome() {
    Save("XDG_DATA_HOME", old_data_);
    Save("XDG_CONFIG_HOME", old_config_);
    ::setenv("XDG_DATA_HOME", folder_.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", ConfigHome().c_str(), 1);
  }
  ~TemporaryDataHome() {
    Restore("XDG_DATA_HOME", old_data_);
    Restore("XDG_CONFIG_HOME", old_config_);
  }

  std::filesystem::path const& path() const { return folder_.path(); }
  // Where the items live.
  std::filesystem::path LocalFolder() const { return folder_.path() / "tavrone"; }
  std::filesystem::path ConfigHome() const { return folder_.path() / "config"; }
  // Where the master key lives.
  std::filesystem::path KeyFolder() const { return ConfigHome() / "tavrone"; }

 private:
  static void Save(char const* name, std::optional<std::string>& into) {
    if (char const* value = ::getenv(name)) into = value;
  }
  static void Restore(char const* name, std::optional<std::string> const& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }

  TemporaryFolder folder_;
  std::optional<std::string> old_data_;
  std::optional<std::string> old_config_;
};

}  // namespace tavrone::testing

// Temporary folders and environment for tests: each test works in folders of
// its own, removed again at its end, and leaves the environment as it found
// it.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavrone::testing {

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

// Removes a folder an application under test wrote to. WebKit's web and
// network processes can outlive the application by a moment and still write
// their storage and cache there, so a removal that finds the folder filling
// again is tried again for a while. Whether it is gone.
inline bool RemoveApplicationFolder(std::filesystem::path const& path) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (!error) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Sets (or, with no value, removes) environment variables for the life of
// the object, then puts back what was there.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ScopedEnvironment(ScopedEnvironment const&) = delete;
  ScopedEnvironment& operator=(ScopedEnvironment const&) = delete;
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

  void Set(std::string const& name, std::optional<std::string> const& value) {
    char const* old = ::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Points XDG_DATA_HOME and XDG_CONFIG_HOME (where the protection key
// lives) at a temporary folder for the life of the object.
class TemporaryDataHome {
 public:
  TemporaryDataHome() {
    environment_.Set("XDG_DATA_HOME", folder_.path().string());
    environment_.Set("XDG_CONFIG_HOME", ConfigHome().string());
  }

  std::filesystem::path const& path() const { return folder_.path(); }
  // Where the items live.
  std::filesystem::path LocalFolder() const { return folder_.path() / "tavrone"; }
  std::filesystem::path ConfigHome() const { return folder_.path() / "config"; }
  // Where the master key lives.
  std::filesystem::path KeyFolder() const { return ConfigHome() / "tavrone"; }

 private:
  TemporaryFolder folder_;
  ScopedEnvironment environment_;
};

}  // namespace tavrone::testing

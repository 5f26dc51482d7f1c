// Whole files read and written in one call, for tests that look at what a
// program printed or hand it a fixture.
#pragma once

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace tavrone::testing {

// The file's bytes; "" when it cannot be read.
inline std::string ReadFile(std::filesystem::path const& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces the file's content, making its folders first.
inline void WriteFile(std::filesystem::path const& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Whether this kernel can open a name from its lookup cache alone
// (openat2() with RESOLVE_CACHED), which reads that need not wait rely on.
inline bool KernelResolvesFromCacheAlone() {
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_CACHED;
  long fd = ::syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how);
  if (fd >= 0) ::close(static_cast<int>(fd));
  return fd >= 0 || errno == EAGAIN;
}

}  // namespace tavrone::testing

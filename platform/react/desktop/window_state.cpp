#include "platform/react/desktop/window_state.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/core/glib_ptr.h"
#include "platform/core/platform_error.h"
#include "platform/core/private_folder.h"
#include "platform/core/unique_fd.h"
#include "platform/core/user_folders.h"

namespace platform::react {
namespace {

constexpr char kFolderName[] = "tavrone";
constexpr char kFileName[] = "window-state";
constexpr char kTemporaryName[] = "window-state.new";
constexpr char kGroup[] = "Window";
// X11 cannot make a window wider or taller than this; anything beyond is
// not a size a window had.
constexpr int kLargestSide = 32767;
// The file is a few dozen bytes; anything much longer is not ours.
constexpr std::size_t kMaxFileBytes = 4096;

struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t wrote = RetryOnEintr([&] { return ::write(fd, text.data(), text.size()); });
    if (wrote <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

}  // namespace

std::string FormatWindowState(WindowState const& state) {
  return std::string("[") + kGroup + "]\nwidth=" + std::to_string(state.width) +
         "\nheight=" + std::to_string(state.height) + "\nmaximized=" + (state.maximized ? "true" : "false") + "\n";
}

std::optional<WindowState> ParseWindowState(std::string_view text, std::string& why) {
  std::unique_ptr<GKeyFile, KeyFileFree> file(g_key_file_new());
  GError* error = nullptr;
  if (!g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_NONE, &error)) {
    why = error->message;
    g_error_free(error);
    return std::nullopt;
  }
  WindowState state;
  for (auto [key, side] : {std::pair{"width", &state.width}, std::pair{"height", &state.height}}) {
    gint value = g_key_file_get_integer(file.get(), kGroup, key, &error);
    if (error) {
      why = error->message;
      g_error_free(error);
      return std::nullopt;
    }
    if (value < 1 || value > kLargestSide) {
      why = std::string("the ") + key + " " + std::to_string(value) + " is not a window's";
      return std::nullopt;
    }
    *side = value;
  }
  state.maximized = g_key_file_get_boolean(file.get(), kGroup, "maximized", &error);
  if (error) {
    why = error->message;
    g_error_free(error);
    return std::nullopt;
  }
  return state;
}

WindowState FitWindowState(WindowState state, int min_width, int min_height, int area_width, int area_height) {
  state.width = std::min(std::max(state.width, min_width), std::max(area_width, 1));
  state.height = std::min(std::max(state.height, min_height), std::max(area_height, 1));
  return state;
}

WindowStateFile WindowStateFile::ForCurrentUser() {
  return WindowStateFile(XdgFolder("XDG_STATE_HOME", ".local/state") + "/" + kFolderName);
}

std::string WindowStateFile::Path() const { return folder_ + "/" + kFileName; }

std::optional<WindowState> WindowStateFile::Load() const {
  // A first run: nothing saved yet, and nothing to say.
  struct stat seen {};
  if (::lstat(Path().c_str(), &seen) != 0 && errno == ENOENT) return std::nullopt;
  std::string why;
  try {
    UniqueFd folder = OpenPrivateFolder(folder_);
    UniqueFd file(RetryOnEintr(
        [&] { return ::openat(folder.get(), kFileName, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); }));
    if (!file) ThrowErrnoFor(errno, Path());
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) ThrowErrnoFor(errno, Path());
    if (!S_ISREG(status.st_mode)) {
      why = "not a regular file";
    } else if (status.st_uid != ::geteuid()) {
      why = "another user's file";
    } else if (static_cast<std::size_t>(status.st_size) > kMaxFileBytes) {
      why = "too long";
    } else {
      std::string text(static_cast<std::size_t>(status.st_size), '\0');
      std::size_t got = 0;
      while (got < text.size()) {
        ssize_t n = RetryOnEintr([&] { return ::read(file.get(), text.data() + got, text.size() - got); });
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      text.resize(got);
      if (std::optional<WindowState> state = ParseWindowState(text, why)) return state;
    }
    why = Path() + ": " + why;
  } catch (PlatformError const& error) {
    why = error.message();
  }
  std::fprintf(stderr, "tavrone: ignoring the saved window state, %s\n", why.c_str());
  return std::nullopt;
}

void WindowStateFile::Save(WindowState const& state) const {
  std::string why;
  try {
    UniqueFd folder = OpenPrivateFolder(folder_);
    // A file left by a crash in the middle of a save goes first.
    ::unlinkat(folder.get(), kTemporaryName, 0);
    UniqueFd file(RetryOnEintr([&] {
      return ::openat(folder.get(), kTemporaryName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    }));
    if (!file) ThrowErrnoFor(errno, folder_ + "/" + kTemporaryName);
    bool written = WriteAll(file.get(), FormatWindowState(state)) && ::fsync(file.get()) == 0;
    int error = errno;
    file.reset();
    if (!written || ::renameat(folder.get(), kTemporaryName, folder.get(), kFileName) != 0) {
      if (written) error = errno;
      ::unlinkat(folder.get(), kTemporaryName, 0);
      ThrowErrnoFor(error, Path());
    }
    ::fsync(folder.get());
    return;
  } catch (PlatformError const& error) {
    why = error.message();
  }
  std::fprintf(stderr, "tavrone: the window's size is not kept for the next start: %s\n", why.c_str());
}

}  // namespace platform::react

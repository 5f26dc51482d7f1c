// The window's size and maximized state, kept per user between runs, as a
// desktop application keeps them: written when the window closes, read when
// it opens.
//
// Where: $XDG_STATE_HOME/tavrone/window-state (~/.local/state by default),
// the base folder for state that outlives a run but is no setting nor
// document of the user's. The folder passes the checks of the store's
// folders (private_folder.h): made 0700, this user's own, never a link.
//
// What: a small key file, one group, so that a person can read and edit it:
//
//   [Window]
//   width=1280
//   height=860
//   maximized=false
//
// The size is the one the window had when it was last neither maximized nor
// fullscreen, so that a window closed maximized comes back maximized and,
// once unmaximized, at the size the user gave it.
//
// How: written whole to a new file in the same folder (0600, never
// following a link), flushed to disk, then renamed over the old one and the
// folder flushed, so that a crash or a full disk leaves either the old state
// or the new, never half of one. A file that cannot be read or does not hold
// a usable state is ignored with a note on stderr: the window opens at the
// application's size, and the next close writes a good file.
//
// Nothing here touches the toolkit: the window's side is window_manners.h.
//
// Implemented in window_state.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::react {

struct WindowState {
  int width = 0;
  int height = 0;
  bool maximized = false;
  bool operator==(WindowState const&) const = default;
};

// The file's text for the state.
std::string FormatWindowState(WindowState const& state);

// The state the text holds; nullopt, with `why` said in a few words, when
// it holds none (not a key file, a key missing, a size out of range).
std::optional<WindowState> ParseWindowState(std::string_view text, std::string& why);

// The state fitted to the space it opens in: no smaller than the minimum,
// no larger than the monitor's work area (which wins when it is the smaller).
WindowState FitWindowState(WindowState state, int min_width, int min_height, int area_width, int area_height);

class WindowStateFile {
 public:
  // $XDG_STATE_HOME/tavrone/window-state for this user.
  static WindowStateFile ForCurrentUser();
  explicit WindowStateFile(std::string folder) : folder_(std::move(folder)) {}

  // The state last saved; nullopt when there is none yet, or (said on
  // stderr) when it cannot be read or used.
  std::optional<WindowState> Load() const;
  // Replaces the saved state as described above; a failure is said on
  // stderr and changes nothing on disk.
  void Save(WindowState const& state) const;

  std::string Path() const;

 private:
  std::string folder_;
};

}  // namespace platform::react

// The desktop's colour-scheme preference, followed live.
//
// Where a desktop portal runs, its Settings interface says what the user
// chose (org.freedesktop.appearance color-scheme: 1 dark, 2 light, 0 no
// preference) and announces changes with SettingChanged. The preference is
// then also given to GTK (gtk-application-prefer-dark-theme), so that the
// host's own dialogs and the web view's `prefers-color-scheme` follow it.
// Without a portal, or when it has no preference, GTK's settings decide: the
// dark-theme preference, or a theme whose name ends in "-dark" (also through
// GTK_THEME's ":dark" variant).
//
// The portal is asked asynchronously: start-up never waits for the session
// bus, and the GTK answer stands until the portal's arrives. A session bus
// is used only when one is already there (its address in the environment or
// the user's bus socket), never started for this.
//
// Implemented in color_scheme.cpp.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform::react {

// "dark" or "light".
using ColorSchemeChanged = std::function<void(std::string const& scheme)>;

class ColorSchemeWatcher {
 public:
  // UI thread, after the toolkit is initialised. `changed` is called on the
  // UI thread each time the scheme differs from the last one reported.
  explicit ColorSchemeWatcher(ColorSchemeChanged changed);
  ~ColorSchemeWatcher();
  ColorSchemeWatcher(ColorSchemeWatcher const&) = delete;
  ColorSchemeWatcher& operator=(ColorSchemeWatcher const&) = delete;

  // UI thread.
  std::string Current() const;

  // How a GTK theme name and dark preference read; for tests.
  static bool GtkPrefersDark(bool prefer_dark_setting, std::string const& theme_name, std::string const& gtk_theme_env);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform::react

#include "platform/react/desktop/color_scheme.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>

#include "platform/core/thread_checks.h"

namespace platform::react {
namespace {

constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kSettingsInterface[] = "org.freedesktop.portal.Settings";
constexpr char kNamespace[] = "org.freedesktop.appearance";
constexpr char kKey[] = "color-scheme";
// A portal that does not answer this quickly is treated as absent.
constexpr int kPortalTimeoutMs = 3000;

enum PortalScheme : guint32 { kNoPreference = 0, kPreferDark = 1, kPreferLight = 2 };

bool EndsWithDark(std::string const& text, char separator) {
  std::string suffix = std::string(1, separator) + "dark";
  if (text.size() < suffix.size()) return false;
  return g_ascii_strcasecmp(text.c_str() + text.size() - suffix.size(), suffix.c_str()) == 0;
}

// True when a session bus is already running for this user.
bool SessionBusPresent() {
  char const* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  char const* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code error;
  return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", error);
}

// The portal's answers nest the value in variants (one level for ReadOne,
// two for the older Read).
bool ReadScheme(GVariant* value, guint32& scheme) {
  GVariant* inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  bool ok = g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32);
  if (ok) scheme = g_variant_get_uint32(inner);
  g_variant_unref(inner);
  return ok;
}

}  // namespace

struct ColorSchemeWatcher::State {
  ColorSchemeChanged changed;
  GtkSettings* settings = nullptr;
  GDBusConnection* bus = nullptr;
  GCancellable* cancellable = g_cancellable_new();
  guint subscription = 0;
  gulong notify_dark = 0, notify_theme = 0;
  guint32 portal = kNoPreference;
  // Set while the host itself writes the GTK preference, so that its own
  // write is not read back as the user's.
  bool applying = false;
  bool gtk_dark_own = false;  // GTK's own dark preference, before the portal's
  std::string reported;

  bool GtkDark() const {
    char* theme = nullptr;
    g_object_get(settings, "gtk-theme-name", &theme, nullptr);
    std::string name = theme ? theme : "";
    g_free(theme);
    char const* env = std::getenv("GTK_THEME");
    return GtkPrefersDark(gtk_dark_own, name, env ? env : "");
  }

  std::string Scheme() const {
    if (portal == kPreferDark) return "dark";
    if (portal == kPreferLight) return "light";
    return GtkDark() ? "dark" : "light";
  }

  void Apply() {
    // The portal's choice becomes GTK's, for the dialogs and the web view;
    // with no portal choice GTK keeps the user's own setting.
    gboolean want = portal == kPreferDark ? TRUE : portal == kPreferLight ? FALSE : gtk_dark_own;
    gboolean have = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &have, nullptr);
    if (want != have) {
      applying = true;
      g_object_set(settings, "gtk-application-prefer-dark-theme", want, nullptr);
      applying = false;
    }
    std::string scheme = Scheme();
    if (scheme != reported) {
      reported = scheme;
      if (changed) changed(scheme);
    }
  }

  static void OnGtkSetting(GObject*, GParamSpec* spec, gpointer data) {
    auto* state = static_cast<State*>(data);
    if (state->applying) return;
    if (g_str_equal(spec->name, "gtk-application-prefer-dark-theme")) {
      gboolean dark = FALSE;
      g_object_get(state->settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
      state->gtk_dark_own = dark;
    }
    state->Apply();
  }

  static void OnSettingChanged(GDBusConnection*, char const*, char const*, char const*, char const*,
                               GVariant* parameters, gpointer data) {
    auto* state = static_cast<State*>(data);
    char const* name_space = nullptr;
    char const* key = nullptr;
    GVariant* value = nullptr;
    g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
    guint32 scheme = kNoPreference;
    if (g_str_equal(name_space, kNamespace) && g_str_equal(key, kKey) && ReadScheme(value, scheme)) {
      state->portal = scheme;
      state->Apply();
    }
    g_variant_unref(value);
  }

  static void OnRead(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
      // No portal, or one without the setting: GTK's settings decide.
      g_error_free(error);
      return;
    }
    auto* state = static_cast<State*>(data);
    GVariant* value = g_variant_get_child_value(reply, 0);
    guint32 scheme = kNoPreference;
    if (ReadScheme(value, scheme)) {
      state->portal = scheme;
      state->Apply();
    }
    g_variant_unref(value);
    g_variant_unref(reply);
  }

  static void OnBus(GObject*, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (!bus) {
      g_error_free(error);
      return;
    }
    auto* state = static_cast<State*>(data);
    state->bus = bus;
    state->subscription = g_dbus_connection_signal_subscribe(
        bus, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath, kNamespace,
        G_DBUS_SIGNAL_FLAGS_NONE, OnSettingChanged, state, nullptr);
    g_dbus_connection_call(bus, kPortalName, kPortalPath, kSettingsInterface, "Read",
                           g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, kPortalTimeoutMs, state->cancellable, OnRead, state);
  }
};

ColorSchemeWatcher::ColorSchemeWatcher(ColorSchemeChanged changed) : state_(std::make_unique<State>()) {
  TAVRONE_CHECK_ON_UI_THREAD();
  State& state = *state_;
  state.changed = std::move(changed);
  state.settings = gtk_settings_get_default();
  gboolean dark = FALSE;
  g_object_get(state.settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
  state.gtk_dark_own = dark;
  state.reported = state.Scheme();
  state.notify_dark = g_signal_connect(state.settings, "notify::gtk-application-prefer-dark-theme",
                                       G_CALLBACK(State::OnGtkSetting), &state);
  state.notify_theme =
      g_signal_connect(state.settings, "notify::gtk-theme-name", G_CALLBACK(State::OnGtkSetting), &state);
  if (SessionBusPresent()) g_bus_get(G_BUS_TYPE_SESSION, state.cancellable, State::OnBus, &state);
}

ColorSchemeWatcher::~ColorSchemeWatcher() {
  TAVRONE_CHECK_ON_UI_THREAD();
  State& state = *state_;
  // Pending answers are cancelled first: their callbacks run later, from the
  // loop, and must find nothing to touch.
  g_cancellable_cancel(state.cancellable);
  g_object_unref(state.cancellable);
  if (state.bus) {
    if (state.subscription) g_dbus_connection_signal_unsubscribe(state.bus, state.subscription);
    g_object_unref(state.bus);
  }
  g_signal_handler_disconnect(state.settings, state.notify_dark);
  g_signal_handler_disconnect(state.settings, state.notify_theme);
}

std::string ColorSchemeWatcher::Current() const {
  TAVRONE_CHECK_ON_UI_THREAD();
  return state_->Scheme();
}

bool ColorSchemeWatcher::GtkPrefersDark(bool prefer_dark_setting, std::string const& theme_name,
                                        std::string const& gtk_theme_env) {
  return prefer_dark_setting || EndsWithDark(theme_name, '-') || EndsWithDark(gtk_theme_env, ':') ||
         EndsWithDark(gtk_theme_env, '-');
}

}  // namespace platform::react

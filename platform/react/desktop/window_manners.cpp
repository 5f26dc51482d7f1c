#include "platform/react/desktop/window_manners.h"

#include <gtk/gtk.h>

#include "platform/core/thread_checks.h"

namespace platform::react {
namespace {

// A state in which the window's size is the desktop's, not the user's.
constexpr GdkWindowState kNotTheUsersSize = static_cast<GdkWindowState>(
    GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED);

// The work area of the monitor the window opens on: before it is shown,
// the primary one (else the first), where a window manager places it.
GdkRectangle WorkArea(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle area{0, 0, 0, 0};
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

// Whether the key pressed is `letter` (a small Latin one), as GTK matches
// its accelerators: by what the key gives in the layout in use, or, where
// that layout has no Latin letter on the key (Russian, Greek, Hebrew), by
// the key that gives the letter in another layout of the keyboard, so Ctrl
// and the key marked Q still quit.
bool IsLetter(GdkEventKey const* event, guint letter) {
  guint given = gdk_keyval_to_lower(event->keyval);
  if (given == letter) return true;
  if (given >= GDK_KEY_a && given <= GDK_KEY_z) return false;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  bool found = false;
  if (gdk_keymap_get_entries_for_keyval(keymap, letter, &keys, &count)) {
    for (gint i = 0; i < count && !found; ++i) found = keys[i].keycode == event->hardware_keycode;
    g_free(keys);
  }
  return found;
}

// Runs after the web view had the key and the page left it alone: the web
// view hands such a key back to the window, and only then does the window's
// own handling (and this, connected after it) see it.
gboolean OnUnhandledKey(GtkWidget* window, GdkEventKey* event, gpointer) {
  GdkModifierType modifiers =
      static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask());
  if (modifiers != GDK_CONTROL_MASK) return FALSE;
  if (!IsLetter(event, GDK_KEY_q) && !IsLetter(event, GDK_KEY_w)) return FALSE;
  CloseWindow(GTK_WINDOW(window));
  return TRUE;
}

}  // namespace

void CloseWindow(GtkWindow* window) {
  TAVRONE_CHECK_ON_UI_THREAD();
  if (gtk_widget_get_realized(GTK_WIDGET(window))) {
    gtk_window_close(window);
  } else {
    // Not at once: the caller may be one of the window's own handlers, as
    // gtk_window_close would not be.
    g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer unshown) -> gboolean {
      gtk_widget_destroy(GTK_WIDGET(unshown));
      return G_SOURCE_REMOVE;
    }, g_object_ref(window), g_object_unref);
  }
}

WindowManners::WindowManners(GtkWindow* window, WindowStateFile file) : window_(window), file_(std::move(file)) {
  TAVRONE_CHECK_ON_UI_THREAD();
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  // A toplevel's size request is its minimum size, which GTK also hands the
  // window manager.
  gtk_widget_set_size_request(GTK_WIDGET(window_), kMinWidth, kMinHeight);
  Restore();
  Follow();
}

WindowManners::~WindowManners() {
  TAVRONE_CHECK_ON_UI_THREAD();
  if (!window_) return;
  g_signal_handlers_disconnect_by_data(window_, this);
  g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
}

void WindowManners::Restore() {
  int width = 0, height = 0;
  gtk_window_get_default_size(window_, &width, &height);
  WindowState wanted = file_.Load().value_or(WindowState{width, height, false});
  GdkRectangle area = WorkArea(window_);
  if (area.width <= 0 || area.height <= 0) area = {0, 0, wanted.width, wanted.height};
  state_ = FitWindowState(wanted, kMinWidth, kMinHeight, area.width, area.height);
  gtk_window_set_default_size(window_, state_.width, state_.height);
  if (state_.maximized) gtk_window_maximize(window_);
}

void WindowManners::Follow() {
  // The user's size: what the window has whenever the desktop has not
  // sized it.
  g_signal_connect(window_, "size-allocate", G_CALLBACK(+[](GtkWidget* widget, GdkRectangle*, gpointer data) {
                     auto* self = static_cast<WindowManners*>(data);
                     GdkWindow* surface = gtk_widget_get_window(widget);
                     if (!surface || (gdk_window_get_state(surface) & kNotTheUsersSize)) return;
                     gtk_window_get_size(GTK_WINDOW(widget), &self->state_.width, &self->state_.height);
                     self->shown_ = true;
                   }),
                   this);
  g_signal_connect(window_, "window-state-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer data) -> gboolean {
                     auto* self = static_cast<WindowManners*>(data);
                     self->state_.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
                     return FALSE;
                   }),
                   this);
  // Saved as the window goes, however it goes (the user, Ctrl+Q, the page,
  // a signal): once, and only for a window that was seen.
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* self = static_cast<WindowManners*>(data);
                     if (self->shown_ && !self->saved_) self->file_.Save(self->state_);
                     self->saved_ = true;
                   }),
                   this);
  g_signal_connect_after(window_, "key-press-event", G_CALLBACK(OnUnhandledKey), nullptr);
}

}  // namespace platform::react

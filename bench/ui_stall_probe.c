/* Preloaded into the application by pick_latency.py: a GLib timeout on the
 * default main context (the UI thread's) ticking every 5 ms. Each tick's
 * wall-clock time and the gap since the previous tick are written at exit to
 * the file named by TAVRONE_STALL_PROBE_OUT followed by "." and the process
 * id (the application's helper processes inherit the probe and write their
 * own), one "<ms since epoch> <gap ms>" line per tick, so the bench can find the longest stall inside any window
 * of time it cares about.
 *
 * Once GTK runs, the probe also sits in front of GTK's event handler and
 * writes "key <ms since epoch>" for each Return key press and "click <ms
 * since epoch>" for each mouse button press (a double-click's second press
 * activates a row), the moment the user's confirmation reaches the
 * application: the bench's own xdotool
 * takes tens to hundreds of milliseconds to start and send the key, which
 * is no part of the application's latency. */
#include <dlfcn.h>
#include <glib.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

enum { kTickMs = 5 };

typedef struct {
  gint64 wall_us;
  gint64 gap_us;
} Tick;

static GArray* ticks;
static GArray* keys;
static GArray* clicks;
static gint64 last_us;

/* GDK's event, as far as the probe reads it: the type, then (for key
 * events) window, send_event, time, state, keyval. */
typedef struct {
  int type;
  void* window;
  gint8 send_event;
  guint32 time;
  guint state;
  guint keyval;
} KeyEventHead;

enum { kGdkButtonPress = 4, kGdkKeyPress = 8, kReturnKeyval = 0xff0d, kKeypadEnterKeyval = 0xff8d };

typedef void (*EventFunc)(void* event, gpointer data);
typedef void (*SetHandler)(EventFunc func, gpointer data, GDestroyNotify notify);
static EventFunc gtk_handler;

static void OnEvent(void* event, gpointer data) {
  const KeyEventHead* head = event;
  if (head->type == kGdkKeyPress && (head->keyval == kReturnKeyval || head->keyval == kKeypadEnterKeyval)) {
    gint64 now = g_get_real_time();
    g_array_append_val(keys, now);
  } else if (head->type == kGdkButtonPress) {
    gint64 now = g_get_real_time();
    g_array_append_val(clicks, now);
  }
  gtk_handler(event, data);
}

/* After gtk_init, which installs gtk_main_do_event as the handler. */
static void HookEvents(void) {
  static gboolean hooked;
  if (hooked) return;
  /* GTK comes in with a library loaded privately (RTLD_LOCAL), so it is
   * asked for by name, and only once it is there. */
  void* gtk = dlopen("libgtk-3.so.0", RTLD_LAZY | RTLD_NOLOAD);
  void* gdk = dlopen("libgdk-3.so.0", RTLD_LAZY | RTLD_NOLOAD);
  if (!gtk || !gdk) return;
  SetHandler set = (SetHandler)dlsym(gdk, "gdk_event_handler_set");
  EventFunc main_do_event = (EventFunc)dlsym(gtk, "gtk_main_do_event");
  void* (*get_default)(void) = (void* (*)(void))dlsym(gdk, "gdk_display_get_default");
  if (!set || !main_do_event || !get_default || !get_default()) return;
  hooked = TRUE;
  gtk_handler = main_do_event;
  set(OnEvent, NULL, NULL);
}

static gboolean OnTick(gpointer data) {
  (void)data;
  HookEvents();
  gint64 now = g_get_monotonic_time();
  Tick tick = {g_get_real_time(), last_us ? now - last_us : 0};
  last_us = now;
  g_array_append_val(ticks, tick);
  return G_SOURCE_CONTINUE;
}

__attribute__((constructor)) static void StartProbe(void) {
  if (!getenv("TAVRONE_STALL_PROBE_OUT")) return;
  ticks = g_array_sized_new(FALSE, FALSE, sizeof(Tick), 1 << 14);
  keys = g_array_new(FALSE, FALSE, sizeof(gint64));
  clicks = g_array_new(FALSE, FALSE, sizeof(gint64));
  GSource* source = g_timeout_source_new(kTickMs);
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, OnTick, NULL, NULL);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

__attribute__((destructor)) static void WriteProbe(void) {
  const char* path = getenv("TAVRONE_STALL_PROBE_OUT");
  if (!path || !ticks) return;
  char name[4096];
  snprintf(name, sizeof name, "%s.%ld", path, (long)getpid());
  FILE* out = fopen(name, "w");
  if (!out) return;
  for (guint i = 0; i < ticks->len; ++i) {
    Tick* tick = &g_array_index(ticks, Tick, i);
    fprintf(out, "%.3f %.3f\n", tick->wall_us / 1000.0, tick->gap_us / 1000.0);
  }
  for (guint i = 0; i < keys->len; ++i) fprintf(out, "key %.3f\n", g_array_index(keys, gint64, i) / 1000.0);
  for (guint i = 0; i < clicks->len; ++i) fprintf(out, "click %.3f\n", g_array_index(clicks, gint64, i) / 1000.0);
  fclose(out);
}

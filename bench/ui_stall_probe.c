/* Preloaded into the application by pick_latency.py: a GLib timeout on the
 * default main context (the UI thread's) ticking every 5 ms. Each tick's
 * wall-clock time and the gap since the previous tick are written at exit to
 * the file named by TAVRONE_STALL_PROBE_OUT, one "<ms since epoch> <gap ms>"
 * line per tick, so the bench can find the longest stall inside any window
 * of time it cares about. */
#include <glib.h>
#include <stdio.h>
#include <stdlib.h>

enum { kTickMs = 5 };

typedef struct {
  gint64 wall_us;
  gint64 gap_us;
} Tick;

static GArray* ticks;
static gint64 last_us;

static gboolean OnTick(gpointer data) {
  (void)data;
  gint64 now = g_get_monotonic_time();
  Tick tick = {g_get_real_time(), last_us ? now - last_us : 0};
  last_us = now;
  g_array_append_val(ticks, tick);
  return G_SOURCE_CONTINUE;
}

__attribute__((constructor)) static void StartProbe(void) {
  if (!getenv("TAVRONE_STALL_PROBE_OUT")) return;
  ticks = g_array_sized_new(FALSE, FALSE, sizeof(Tick), 1 << 14);
  GSource* source = g_timeout_source_new(kTickMs);
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, OnTick, NULL, NULL);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

__attribute__((destructor)) static void WriteProbe(void) {
  const char* path = getenv("TAVRONE_STALL_PROBE_OUT");
  if (!path || !ticks) return;
  FILE* out = fopen(path, "w");
  if (!out) return;
  for (guint i = 0; i < ticks->len; ++i) {
    Tick* tick = &g_array_index(ticks, Tick, i);
    fprintf(out, "%.3f %.3f\n", tick->wall_us / 1000.0, tick->gap_us / 1000.0);
  }
  fclose(out);
}

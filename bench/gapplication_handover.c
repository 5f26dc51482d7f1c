/* What a GTK/GLib desktop program would otherwise use for the same job: a
 * GApplication with G_APPLICATION_HANDLES_OPEN, whose later launches hand
 * their URIs to the first one over the D-Bus session bus and exit. The first
 * instance prints "ready", then "url <uri> <ms since the epoch>" for each URI
 * handed to it. */
#include <gio/gio.h>
#include <stdio.h>

static void on_open(GApplication *app, GFile **files, gint count, const gchar *hint,
                    gpointer data) {
  (void)app, (void)hint, (void)data;
  for (gint i = 0; i < count; ++i) {
    gchar *uri = g_file_get_uri(files[i]);
    printf("url %s %.3f\n", uri, g_get_real_time() / 1000.0);
    fflush(stdout);
    g_free(uri);
  }
}

static void on_activate(GApplication *app, gpointer data) {
  (void)data;
  g_application_hold(app);
  printf("ready\n");
  fflush(stdout);
}

int main(int argc, char **argv) {
  GApplication *app = g_application_new("org.tavrone.HandoverBench", G_APPLICATION_HANDLES_OPEN);
  g_signal_connect(app, "open", G_CALLBACK(on_open), NULL);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), NULL);
  int status = g_application_run(app, argc, argv);
  g_object_unref(app);
  return status;
}

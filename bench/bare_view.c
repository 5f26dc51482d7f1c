// The floor for the application's start-up: a GTK window holding a bare web
// view, nothing else, loading a page that reports its first frame on the
// console (WebKit prints it) the same way the demo does in bench/startup.sh: once the
// content is in the document, two animation frames later.
//
// Usage: bare_view never|default   (the acceleration policy the app chose)
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!DOCTYPE html><html><body><div id=\"root\"><p>Hello</p></div><script>"
    "requestAnimationFrame(() => requestAnimationFrame(() => {"
    "  console.log('bench:first-frame ' + Date.now());"
    "}));"
    "</script></body></html>";

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-write-console-messages-to-stdout", TRUE, "enable-javascript-markup", TRUE, NULL);
  if (argc > 1 && strcmp(argv[1], "never") == 0)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 860);
  GtkWidget* view = webkit_web_view_new_with_settings(settings);
  g_signal_connect(view, "close", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

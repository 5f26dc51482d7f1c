// The floor for the application's start-up: a GTK window holding a bare web
// view, nothing else, loading a page that reports its first frame on the
// console (WebKit prints it) the same way the demo does in bench/startup.sh: once the
// content is in the document, two animation frames later.
//
// Usage: bare_view never|default   (the acceleration policy the app chose)
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

// A first screen of the same kind and weight as the demo's (a header, four
// panels of headings, text, fields and buttons), as static HTML: what such a
// screen costs a web view without the app's script and shell around it. The
// screen watcher of bench/startup.sh takes a window that is nearly all one
// colour for empty, so a word on white would never count as content.
static const char kPage[] =
    "<!DOCTYPE html><html><head><style>"
    "body{margin:0;font:14px sans-serif;color:#1c2333;background:#eef1f5}"
    "header{display:flex;align-items:center;gap:12px;height:60px;padding:0 24px;"
    "background:#1c2333;color:#fff}"
    "header b{font-size:20px}main{display:grid;grid-template-columns:1fr 1fr;gap:20px;padding:20px}"
    "section{background:#fff;border:1px solid #d6dbe3;border-radius:8px;height:348px}"
    "h2{margin:0;padding:14px 18px 0;font-size:17px}p{margin:4px 18px 14px;color:#5b6475}"
    "input{margin:0 18px;padding:8px;width:40%}p+button{margin-left:18px}"
    "button{padding:8px 14px;background:#2f6fe4;color:#fff;border:0}"
    "</style></head><body><header><b>bare view</b><span>A web view and nothing else</span></header>"
    "<main id=\"root\">"
    "<section><h2>Deep links</h2><p>The start-up link and every url event</p>"
    "<input value=\"none\"></section>"
    "<section><h2>Image</h2><p>Pick a picture</p>"
    "<input value=\"1600\"><button>Pick</button></section>"
    "<section><h2>Store</h2><p>Values kept on this machine</p>"
    "<input value=\"theme\"><button>Set</button></section>"
    "<section><h2>Web view</h2><p>Local HTML</p><button>Send to the page</button></section>"
    "</main><script>"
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

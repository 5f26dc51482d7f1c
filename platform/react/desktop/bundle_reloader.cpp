#include "platform/react/desktop/bundle_reloader.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace platform::react {
namespace {

// A rebuild writes the file in more than one step; reload once it has been
// quiet this long.
constexpr guint kSettleMs = 150;

}  // namespace

struct BundleReloader::State {
  WebKitWebView* web_view = nullptr;
  GFileMonitor* monitor = nullptr;
  guint pending = 0;

  static gboolean Reload(gpointer data) {
    auto* state = static_cast<State*>(data);
    state->pending = 0;
    std::fprintf(stdout, "The bundle changed: reloading\n");
    std::fflush(stdout);
    webkit_web_view_reload(state->web_view);
    return G_SOURCE_REMOVE;
  }

  static void OnChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer data) {
    if (event != G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT && event != G_FILE_MONITOR_EVENT_CREATED &&
        event != G_FILE_MONITOR_EVENT_CHANGED && event != G_FILE_MONITOR_EVENT_RENAMED) {
      return;
    }
    auto* state = static_cast<State*>(data);
    if (state->pending) g_source_remove(state->pending);
    state->pending = g_timeout_add(kSettleMs, Reload, state);
  }
};

BundleReloader::BundleReloader(WebKitWebView* web_view, std::string const& bundle_path)
    : state_(std::make_unique<State>()) {
  state_->web_view = web_view;
  GFile* file = g_file_new_for_path(bundle_path.c_str());
  GError* error = nullptr;
  state_->monitor = g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
  g_object_unref(file);
  if (!state_->monitor) {
    std::fprintf(stderr, "The bundle is not watched for changes: %s\n", error->message);
    g_error_free(error);
    return;
  }
  g_signal_connect(state_->monitor, "changed", G_CALLBACK(State::OnChanged), state_.get());
}

BundleReloader::~BundleReloader() {
  if (state_->pending) g_source_remove(state_->pending);
  if (state_->monitor) {
    g_file_monitor_cancel(state_->monitor);
    g_signal_handlers_disconnect_by_data(state_->monitor, state_.get());
    g_object_unref(state_->monitor);
  }
}

}  // namespace platform::react

#include "platform/react/desktop/bundle_reloader.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string_view>

#include "platform/core/thread_checks.h"

namespace platform::react {
namespace {

// The watcher replaces the file whole (a rename), but a save may bring two
// rebuilds back to back (an editor's write and its rename): act once the
// file has been quiet this long.
constexpr guint kSettleMs = 50;

// True when the page runs a developer bundle that can take a newer one in
// place: its module registry is there and no error screen is up.
constexpr char kCanApply[] =
    "typeof globalThis.__tavroneHot === 'object' && globalThis.__tavroneHot !== null && "
    "globalThis.__tavroneHot.live() === true";

}  // namespace

struct BundleReloader::State {
  WebKitWebView* web_view = nullptr;
  std::string bundle_path;
  std::string bundle_uri;
  GFileMonitor* monitor = nullptr;
  GCancellable* cancellable = nullptr;
  guint pending = 0;

  void Reload() {
    std::fprintf(stdout, "The bundle changed: reloading\n");
    std::fflush(stdout);
    webkit_web_view_reload(web_view);
  }

  static gboolean Changed(gpointer data) {
    auto* state = static_cast<State*>(data);
    state->pending = 0;
    webkit_web_view_evaluate_javascript(state->web_view, kCanApply, -1, nullptr, nullptr, state->cancellable,
                                        OnAsked, state);
    return G_SOURCE_REMOVE;
  }

  static void OnAsked(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
      bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
      g_error_free(error);
      if (!cancelled) static_cast<State*>(data)->Reload();
      return;
    }
    bool can_apply = jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    g_object_unref(value);
    auto* state = static_cast<State*>(data);
    if (!can_apply) return state->Reload();
    gchar* text = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(state->bundle_path.c_str(), &text, &length, &error)) {
      std::fprintf(stderr, "The new bundle could not be read: %s\n", error->message);
      g_error_free(error);
      return;
    }
    // A developer bundle ends with its source map inline, often larger than
    // its code: the page has no use for it (the host maps stacks from the
    // file), and carrying and scanning it would double what a save costs.
    std::string_view script(text, length);
    if (size_t map = script.rfind("\n//# sourceMappingURL="); map != std::string_view::npos) length = map + 1;
    std::fprintf(stdout, "The bundle changed: applying it in the running page\n");
    std::fflush(stdout);
    webkit_web_view_evaluate_javascript(state->web_view, text, static_cast<gssize>(length), nullptr,
                                        state->bundle_uri.c_str(), state->cancellable, OnApplied, state);
    g_free(text);
  }

  // The bundle reports what it could not apply itself (on the error screen);
  // anything that escaped it is shown by a reload, as a first load shows it.
  static void OnApplied(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value) {
      g_object_unref(value);
      return;
    }
    bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (!cancelled) {
      std::fprintf(stderr, "The new bundle failed in the running page: %s\n", error->message);
      static_cast<State*>(data)->Reload();
    }
    g_error_free(error);
  }

  static void OnChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer data) {
    if (event != G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT && event != G_FILE_MONITOR_EVENT_CREATED &&
        event != G_FILE_MONITOR_EVENT_CHANGED && event != G_FILE_MONITOR_EVENT_RENAMED) {
      return;
    }
    auto* state = static_cast<State*>(data);
    if (state->pending) g_source_remove(state->pending);
    state->pending = g_timeout_add(kSettleMs, Changed, state);
  }
};

BundleReloader::BundleReloader(WebKitWebView* web_view, std::string const& bundle_path,
                               std::string const& bundle_uri)
    : state_(std::make_unique<State>()) {
  TAVRONE_CHECK_ON_UI_THREAD();
  state_->web_view = web_view;
  state_->bundle_path = bundle_path;
  state_->bundle_uri = bundle_uri;
  state_->cancellable = g_cancellable_new();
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
  TAVRONE_CHECK_ON_UI_THREAD();
  if (state_->pending) g_source_remove(state_->pending);
  // Calls in flight finish as cancelled and leave the state alone.
  g_cancellable_cancel(state_->cancellable);
  g_object_unref(state_->cancellable);
  if (state_->monitor) {
    g_file_monitor_cancel(state_->monitor);
    g_signal_handlers_disconnect_by_data(state_->monitor, state_.get());
    g_object_unref(state_->monitor);
  }
}

}  // namespace platform::react

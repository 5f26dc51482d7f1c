/*
 * Keeps the app window back until its page has content. A script watches the document and posts
 * one message when there is something to show; FirstFrame answers that message, or a timeout if
 * none comes, by showing the window once. WatchForFirstFrame has to run before the page loads, or
 * the script misses the document's start.
 */
#include "platform/react/desktop/first_frame.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/core/thread_checks.h"
#include "platform/react/desktop/page_manners.h"

namespace platform::react {
namespace {

// The same name is spelled out in the script and in the signal's detail in the constructor; all
// three must agree.
constexpr char kMessageName[] = "tavrone-first-frame";

// Something to show: the app's root element has content, or the body holds
// anything else than the empty root and the bundle's script (the error
// page's text, the bridge's error screen). Watched from the start of the
// document until then, and no longer.
constexpr char kScript[] = R"js(
(() => {
  'use strict';
  const somethingToShow = () => {
    const body = document.body;
    if (!body) return false;
    for (const child of body.children) {
      if (child.localName === 'script') continue;
      if (child.id !== 'root' || child.firstChild) return true;
    }
    return false;
  };
  const say = () => webkit.messageHandlers['tavrone-first-frame'].postMessage(location.href);
  const watch = new MutationObserver(() => {
    if (!somethingToShow()) return;
    watch.disconnect();
    say();
  });
  watch.observe(document, { childList: true, subtree: true });
})();
)js";

}  // namespace

void WatchForFirstFrame(WebKitUserContentManager* content) {
  TAVRONE_CHECK_ON_UI_THREAD();
  AddDesktopWorldScript(content, kScript);
  webkit_user_content_manager_register_script_message_handler_in_world(content, kMessageName, kDesktopWorld);
}

FirstFrame::FirstFrame(GtkWindow* window, WebKitWebView* web_view, std::string const& startup_id)
    : window_(window), content_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(webkit_web_view_get_user_content_manager(web_view)))) {
  TAVRONE_CHECK_ON_UI_THREAD();
  // Clears window_ when the window is destroyed, which Show and the destructor test for.
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  // Set before Show, so the window carries the id when it first appears.
  if (!startup_id.empty()) gtk_window_set_startup_id(window_, startup_id.c_str());
  message_handler_ = g_signal_connect(
      content_, "script-message-received::tavrone-first-frame",
      G_CALLBACK(+[](WebKitUserContentManager*, JSCValue*, gpointer self) { static_cast<FirstFrame*>(self)->Show(); }),
      this);
  // A page that never gets content still gets its window.
  timeout_ = g_timeout_add(kLongestWaitMs, +[](gpointer self) -> gboolean {
    auto* first_frame = static_cast<FirstFrame*>(self);
    // The source ends with this call, so the destructor must not remove its id again.
    first_frame->timeout_ = 0;
    first_frame->Show();
    return G_SOURCE_REMOVE;
  }, this);
}

FirstFrame::~FirstFrame() {
  TAVRONE_CHECK_ON_UI_THREAD();
  // The timer and the handler hold a bare pointer to this object, so both go first.
  if (timeout_) g_source_remove(timeout_);
  if (message_handler_) g_signal_handler_disconnect(content_, message_handler_);
  g_object_unref(content_);
  if (window_) g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
}

void FirstFrame::Show() {
  TAVRONE_CHECK_ON_UI_THREAD();
  // Message and timeout may both arrive, and a later document may post again; the first call wins.
  if (shown_ || !window_) return;
  shown_ = true;
  gtk_widget_show_all(GTK_WIDGET(window_));
}

}  // namespace platform::react

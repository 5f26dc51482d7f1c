// Letting go of the UI thread's objects from wherever their last owner is.
// Header only.
//
// A reply to the page (a script value and its context, a scheme request) is
// WebKit's and belongs to the UI thread, but its last owner may be a module's
// promise, dropped on the module thread or a pool thread. Released there, the
// engine frees it later under a lock it no longer holds, and crashes. So a
// holder that still holds such an object is deleted on the UI thread, through
// the loop; one that no longer does (it was answered, and reset what it held
// there) is deleted where it is, without waking the UI thread once more for
// every call.
#pragma once

#include <glib.h>

namespace platform::react {

// Deletes `held` now when it holds nothing of the UI thread's any more
// (`still_holds` false) or this is the UI thread, else on the UI thread's
// loop. Not g_main_context_invoke: once the loop has quit, that would delete
// it right here.
template <class Held>
void DeleteOnUiThread(Held* held, bool still_holds) {
  GMainContext* ui = g_main_context_default();
  if (!still_holds || g_main_context_is_owner(ui)) {
    delete held;
    return;
  }
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        delete static_cast<Held*>(data);
        return G_SOURCE_REMOVE;
      },
      held, nullptr);
  g_source_attach(source, ui);
  g_source_unref(source);
}

}  // namespace platform::react

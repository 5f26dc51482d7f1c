// The buttons and the entry of a page's script dialog (alert, confirm,
// prompt, leave this page), the same for the app's page and a WebView's
// content, which differ only in the dialog around them. Header only: both
// the window's library and the WebView's use it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace platform::react {

// UI thread: adds to `widget` (a GtkMessageDialog) the buttons for the
// dialog's kind, OK by default, and for a prompt an entry holding its default
// text, which Enter confirms. Returns that entry, or nullptr.
inline GtkWidget* AddScriptDialogControls(GtkWidget* widget, WebKitScriptDialog* dialog) {
  WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT) gtk_dialog_add_button(GTK_DIALOG(widget), "_Cancel", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(widget), type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM ? "_Leave" : "_OK",
                        GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
  if (type != WEBKIT_SCRIPT_DIALOG_PROMPT) return nullptr;
  GtkWidget* entry = gtk_entry_new();
  char const* text = webkit_script_dialog_prompt_get_default_text(dialog);
  gtk_entry_set_text(GTK_ENTRY(entry), text ? text : "");
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(widget))), entry, FALSE, FALSE, 0);
  return entry;
}

}  // namespace platform::react

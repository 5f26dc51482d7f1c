#include "platform/react/desktop/alert_dialog.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "platform/core/thread_checks.h"
#include "platform/react/desktop/script_dialog_controls.h"

namespace platform::react {
namespace {

// GTK reads "_" in a button label as a mnemonic marker; a script's text is
// shown as written.
std::string LiteralLabel(std::string const& text) {
  std::string label;
  for (char c : text) {
    if (c == '_') label += '_';
    label += c;
  }
  return label;
}

struct PendingAlert {
  AlertRequest request;
  std::function<void(AlertAnswer)> done;
  bool answered = false;

  void Answer(AlertAnswer answer) {
    if (answered) return;
    answered = true;
    if (done) done(answer);
  }
};

void OnAlertResponse(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingAlert*>(data);
  AlertAnswer answer;
  if (response >= 0 && response < static_cast<gint>(pending->request.buttons.size())) {
    answer.button = response;
  } else if (!AnswerForEscape(pending->request, answer)) {
    return;
  }
  pending->Answer(answer);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Escape and the close button arrive as a delete event; one that means
// nothing for this alert is swallowed here so the dialog stays.
gboolean OnAlertDelete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* pending = static_cast<PendingAlert*>(data);
  AlertAnswer answer;
  return AnswerForEscape(pending->request, answer) ? FALSE : TRUE;
}

void OnAlertDestroyed(gpointer data, GClosure*) {
  auto* pending = static_cast<PendingAlert*>(data);
  // The app window went first: the script still hears of an outcome.
  pending->Answer(AlertAnswer{.dismissed = true});
  delete pending;
}

std::string WindowTitle(GtkWindow* window) {
  char const* title = window ? gtk_window_get_title(window) : nullptr;
  return title ? title : "";
}

GtkWidget* MessageDialog(GtkWindow* parent, std::string const& title, std::string const& message) {
  // The title is the headline and the message the text beneath it, as on a
  // phone; with no title the message is the headline.
  std::string const& primary = title.empty() ? message : title;
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s", primary.c_str());
  if (!title.empty() && !message.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
  }
  gtk_window_set_title(GTK_WINDOW(dialog), WindowTitle(parent).c_str());
  return dialog;
}

// Script dialogs: WebKit waits for webkit_script_dialog_close() while the
// page's script is blocked, so the dialog is answered asynchronously too.
struct PendingScriptDialog {
  WebKitScriptDialog* dialog;
  GtkWidget* entry = nullptr;
};

void OnScriptDialogResponse(GtkDialog* widget, gint response, gpointer data) {
  auto* pending = static_cast<PendingScriptDialog*>(data);
  bool confirmed = response == GTK_RESPONSE_OK;
  switch (webkit_script_dialog_get_dialog_type(pending->dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(pending->dialog, confirmed);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // A cancelled prompt answers null, which WebKit gives for no text set.
      if (confirmed) webkit_script_dialog_prompt_set_text(pending->dialog, gtk_entry_get_text(GTK_ENTRY(pending->entry)));
      break;
    default:
      break;
  }
  webkit_script_dialog_close(pending->dialog);
  webkit_script_dialog_unref(pending->dialog);
  delete pending;
  gtk_widget_destroy(GTK_WIDGET(widget));
}

gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto* window = static_cast<GtkWindow*>(data);
  char const* message = webkit_script_dialog_get_message(dialog);
  GtkWidget* widget = MessageDialog(window, message ? message : "", "");
  auto* pending = new PendingScriptDialog{webkit_script_dialog_ref(dialog)};
  pending->entry = AddScriptDialogControls(widget, dialog);
  g_signal_connect(widget, "response", G_CALLBACK(OnScriptDialogResponse), pending);
  gtk_widget_show_all(widget);
  return TRUE;
}

}  // namespace

bool AnswerForEscape(AlertRequest const& request, AlertAnswer& answer) {
  if (request.cancelable) {
    answer = AlertAnswer{.dismissed = true};
    return true;
  }
  for (size_t i = 0; i < request.buttons.size(); ++i) {
    if (request.buttons[i].style == "cancel") {
      answer = AlertAnswer{.button = static_cast<int>(i)};
      return true;
    }
  }
  return false;
}

void ShowAlert(GtkWindow* parent, AlertRequest request, std::function<void(AlertAnswer)> done) {
  TAVRONE_CHECK_ON_UI_THREAD();
  GtkWidget* dialog = MessageDialog(parent, request.title, request.message);
  for (size_t i = 0; i < request.buttons.size(); ++i) {
    GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(dialog), LiteralLabel(request.buttons[i].text).c_str(),
                                              static_cast<gint>(i));
    if (request.buttons[i].style == "destructive") {
      gtk_style_context_add_class(gtk_widget_get_style_context(button), "destructive-action");
    }
  }
  if (!request.buttons.empty()) {
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), static_cast<gint>(request.buttons.size() - 1));
  }
  AlertAnswer unused;
  gtk_window_set_deletable(GTK_WINDOW(dialog), AnswerForEscape(request, unused));
  auto* pending = new PendingAlert{std::move(request), std::move(done)};
  g_signal_connect(dialog, "delete-event", G_CALLBACK(OnAlertDelete), pending);
  g_signal_connect_data(dialog, "response", G_CALLBACK(OnAlertResponse), pending, OnAlertDestroyed,
                        GConnectFlags(0));
  gtk_widget_show_all(dialog);
}

void ConnectScriptDialogs(WebKitWebView* web_view, GtkWindow* window) {
  TAVRONE_CHECK_ON_UI_THREAD();
  g_signal_connect(web_view, "script-dialog", G_CALLBACK(OnScriptDialog), window);
}

}  // namespace platform::react

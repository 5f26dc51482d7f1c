// Dialogs over the app window: React Native's Alert, and the page's own
// window.alert/confirm/prompt.
//
// An Alert is a GTK message dialog, modal and transient for the app window,
// titled with the app's name. Its buttons stand left to right in the order
// the script gave them (at most three, as React Native allows), the last one
// is the default, a "destructive" one is drawn as such. Escape and the
// close button dismiss it only when the script made it `cancelable`; when it
// is not, Escape presses the "cancel" button if there is one (as a desktop
// dialog's Escape does) and is otherwise ignored, so the script always hears
// of exactly one outcome.
//
// Implemented in alert_dialog.cpp.
#pragma once

#include <functional>
#include <string>
#include <vector>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace platform::react {

struct AlertButton {
  std::string text;
  std::string style;  // "default", "cancel" or "destructive"
};

struct AlertRequest {
  std::string title;
  std::string message;
  std::vector<AlertButton> buttons;
  bool cancelable = false;
};

struct AlertAnswer {
  bool dismissed = false;
  int button = -1;  // the index of the button pressed, when not dismissed
};

// What Escape or the close button means for this alert: an answer, or none
// (the dialog stays open).
bool AnswerForEscape(AlertRequest const& request, AlertAnswer& answer);

// UI thread. Shows the dialog and returns at once; `done` is called once, on
// the UI thread, with the outcome (dismissed if the window goes first).
void ShowAlert(GtkWindow* parent, AlertRequest request, std::function<void(AlertAnswer)> done);

// UI thread. The page's alert/confirm/prompt/beforeunload dialogs, shown by
// the host instead of WebKit's own (which are titled with the page's
// address), titled with the window's title.
void ConnectScriptDialogs(WebKitWebView* web_view, GtkWindow* window);

}  // namespace platform::react

// The page behaves as a desktop application's content, not as a web page:
//
// - Text is not selectable unless the app says so, as in React Native:
//   static text neither selects (by a drag, a double click or Ctrl+A) nor
//   shows the text cursor; a `selectable` Text (react-native-web gives it
//   user-select: text), text fields and editable content select as usual.
//   This is a user style sheet under the page's own styles, so whatever the
//   app sets wins. Ctrl+A outside a field selects nothing, or, inside a
//   selectable text, all of that text; a page that cancels the key keeps
//   it.
// - The context menu is the one a desktop has: on a text field the editing
//   items WebKit offers there (Cut, Copy, Paste, Delete, Select All, Insert
//   Emoji, in the order of GTK's own entry); on a selection, Copy and
//   Select All; nothing anywhere else, never navigation, reload or links.
//   A developer build keeps Inspect Element. A page that handles
//   `contextmenu` itself (cancels it) gets no menu from the host.
// - Tab goes round the page's controls: past the last one it comes back to
//   the first (Shift+Tab the other way), never to the web view's own widget,
//   which has no visible focus and no name for a screen reader.
//
// The key handling and Select All run in a script world of the host's own:
// they share the page's document but none of its globals, so the page can
// neither call nor replace them. Both the style sheet and the script are for
// the app's page alone; a WebView is a web view of its own, another site,
// and keeps a web page's behaviour.
//
// Implemented in page_manners.cpp.
#pragma once

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkWindow GtkWindow;

namespace platform::react {

// The host's own script world in the app's page.
inline constexpr char kDesktopWorld[] = "tavrone-desktop";

// UI thread, before the page loads.
void AddPageManners(WebKitUserContentManager* content);

// UI thread, before the page loads: `source` runs in kDesktopWorld at the
// start of the app's page alone (never a frame, never another document),
// where the page's own scripts can neither call nor replace it.
void AddDesktopWorldScript(WebKitUserContentManager* content, char const* source);

// UI thread, with the view in its window: Tab that leaves the page from
// where its script does not see the key (a control inside a frame, as a
// WebView's is the last one) comes back to the page's first control
// (Shift+Tab: the last) instead of to the view's own widget.
void KeepTabInThePage(GtkWindow* window, WebKitWebView* web_view);

// UI thread: the web view's context menu as described above.
void UseDesktopContextMenu(WebKitWebView* web_view, bool developer_support);

}  // namespace platform::react

#include "platform/react/desktop/page_manners.h"

#include <webkit2/webkit2.h>

#include <vector>

#include "platform/core/thread_checks.h"
#include "platform/react/app_origin.h"
#include "platform/react/desktop/file_drop.h"
#include "platform/react/desktop/first_frame.h"

namespace platform::react {
namespace {

// user-select is inherited in WebKit, so the root's none reaches every
// element that does not say otherwise. Fields say otherwise here too: their
// text is the user's.
constexpr char kStyleSheet[] = R"css(
html { -webkit-user-select: none; user-select: none; }
input, textarea, [contenteditable]:not([contenteditable="false"]) {
  -webkit-user-select: text; user-select: text;
}
)css";

constexpr char kScript[] = R"js(
(() => {
  'use strict';
  const isField = (element) =>
    element instanceof Element && (element.isContentEditable || element.matches('input, textarea, select'));
  const selectable = (element) => getComputedStyle(element).webkitUserSelect === 'text';
  // The outermost element of the selectable text that holds the node.
  const selectableText = (node) => {
    let found = null;
    for (let element = node instanceof Element ? node : node?.parentElement; element; element = element.parentElement) {
      if (!selectable(element)) break;
      found = element;
    }
    return found;
  };
  // Select All outside a field: all of the selectable text the selection is
  // in, or (in a read-only field) the field's text; never the page.
  globalThis.selectAllText = () => {
    const active = document.activeElement;
    if (active instanceof HTMLInputElement || active instanceof HTMLTextAreaElement) {
      active.select();
      return;
    }
    const selection = getSelection();
    const text = selection.rangeCount > 0 ? selectableText(selection.anchorNode) : null;
    if (text) selection.selectAllChildren(text);
  };
  // What Tab stops at, in its order: positive tab indexes first, then the
  // document's order; shown and enabled only.
  const tabStops = () => {
    const stops = [...document.querySelectorAll(
      'a[href], button, input, select, textarea, iframe, [tabindex], [contenteditable]')].filter((element) =>
      element.tabIndex >= 0 && !element.disabled && !element.closest('[inert]') &&
      element.getClientRects().length > 0 && getComputedStyle(element).visibility !== 'hidden');
    const ranked = stops.filter((element) => element.tabIndex > 0).sort((a, b) => a.tabIndex - b.tabIndex);
    return [...ranked, ...stops.filter((element) => element.tabIndex === 0)];
  };
  // The focus comes back into the page from outside it (see
  // KeepTabInThePage): to the first stop going forward, the last going back.
  globalThis.focusTabEnd = (forward) => {
    const stops = tabStops();
    if (stops.length > 0) (forward ? stops[0] : stops[stops.length - 1]).focus();
  };
  // Past the last stop (or before the first), Tab goes round to the other
  // end of the page, as in any window: left to itself, the focus would stop
  // on the web view's own widget, which shows nothing and has no name. Seen
  // as the key goes down (a field's handler keeps it from rising to the
  // window), acted on once the page had it, unless the page cancelled it.
  addEventListener('keydown', (event) => {
    // Shift+Tab comes as ISO_Left_Tab, whose key WebKit leaves unnamed.
    const tab = event.key === 'Tab' || event.code === 'Tab';
    if (!tab || event.ctrlKey || event.altKey || event.metaKey) return;
    const stops = tabStops();
    if (stops.length === 0) return;
    if (document.activeElement !== (event.shiftKey ? stops[0] : stops[stops.length - 1])) return;
    setTimeout(() => {
      const left = document.activeElement === null || document.activeElement === document.body;
      if (!event.defaultPrevented && left) (event.shiftKey ? stops[stops.length - 1] : stops[0]).focus();
    }, 0);
  }, true);
  // After the page's own handlers: a key it cancelled is its own.
  addEventListener('keydown', (event) => {
    if (event.defaultPrevented || event.altKey || event.shiftKey || !(event.ctrlKey || event.metaKey)) return;
    if (event.key !== 'a' && event.key !== 'A') return;
    if (isField(event.target) || isField(document.activeElement)) return;
    event.preventDefault();
    globalThis.selectAllText();
  });
})();
)js";

// The pages the manners are for: the app's own, never a frame.
char const* const kAllowed[] = {kHostPageUri, nullptr};

bool KeptOnAField(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
      return true;
    default:
      return false;
  }
}

void OnSelectAll(GSimpleAction*, GVariant*, gpointer web_view) {
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(web_view), "selectAllText()", -1, kDesktopWorld, nullptr, nullptr,
                                      nullptr, nullptr);
}

// Items taken over from the engine's menu keep its labels, accelerators and
// sensitivity (Paste greyed with nothing to paste); separators are kept only
// between items.
gboolean OnContextMenu(WebKitWebView* web_view, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                       gpointer developer_support) {
  bool field = webkit_hit_test_result_context_is_editable(hit);
  bool selection = webkit_hit_test_result_context_is_selection(hit);
  std::vector<WebKitContextMenuItem*> kept;
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* at = items; at; at = at->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(at->data);
    WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    bool keep = false;
    if (webkit_context_menu_item_is_separator(item)) {
      keep = !kept.empty() && !webkit_context_menu_item_is_separator(kept.back());
    } else if (action == WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT) {
      keep = developer_support != nullptr;
    } else if (field) {
      keep = KeptOnAField(action);
    } else if (selection) {
      keep = action == WEBKIT_CONTEXT_MENU_ACTION_COPY;
    }
    if (keep) {
      g_object_ref(item);
      kept.push_back(item);
    }
  }
  g_list_free(items);
  webkit_context_menu_remove_all(menu);
  if (!field && selection && !kept.empty()) {
    GSimpleAction* select_all = g_simple_action_new("select-all", nullptr);
    g_signal_connect(select_all, "activate", G_CALLBACK(OnSelectAll), web_view);
    auto insert_at = kept.begin();
    while (insert_at != kept.end() && !webkit_context_menu_item_is_separator(*insert_at)) ++insert_at;
    WebKitContextMenuItem* item = webkit_context_menu_item_new_from_gaction(
        G_ACTION(select_all), g_dgettext("gtk30", "Select _All"), nullptr);
    g_object_ref_sink(item);
    kept.insert(insert_at, item);
    g_object_unref(select_all);
  }
  while (!kept.empty() && webkit_context_menu_item_is_separator(kept.back())) {
    g_object_unref(kept.back());
    kept.pop_back();
  }
  for (WebKitContextMenuItem* item : kept) {
    webkit_context_menu_append(menu, item);
    g_object_unref(item);
  }
  // An empty menu is not shown at all.
  return kept.empty() ? TRUE : FALSE;
}

}  // namespace

void AddPageManners(WebKitUserContentManager* content) {
  TAVRONE_CHECK_ON_UI_THREAD();
  WebKitUserStyleSheet* style = webkit_user_style_sheet_new(kStyleSheet, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                            WEBKIT_USER_STYLE_LEVEL_USER, kAllowed, nullptr);
  webkit_user_content_manager_add_style_sheet(content, style);
  webkit_user_style_sheet_unref(style);
  AddDesktopWorldScript(content, kScript);
  WatchForFirstFrame(content);
  AddFileDropScript(content);
}

void KeepTabInThePage(GtkWindow* window, WebKitWebView* web_view) {
  TAVRONE_CHECK_ON_UI_THREAD();
  // The window lets go of the view's focus as the focus wraps past its
  // end: the next "focus" the view gets is the same Tab coming back.
  g_signal_connect_object(window, "set-focus", G_CALLBACK(+[](GtkWindow*, GtkWidget* focus, gpointer view) {
    if (!focus && gtk_widget_has_focus(GTK_WIDGET(view))) {
      g_object_set_data(G_OBJECT(view), "tavrone-tab-wraps", GINT_TO_POINTER(1));
    }
  }), web_view, G_CONNECT_DEFAULT);
  g_signal_connect(web_view, "focus", G_CALLBACK(+[](GtkWidget* view, GtkDirectionType direction, gpointer) -> gboolean {
    bool wraps = g_object_steal_data(G_OBJECT(view), "tavrone-tab-wraps") != nullptr;
    if (!wraps || (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD)) return FALSE;
    gtk_widget_grab_focus(view);
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view),
                                        direction == GTK_DIR_TAB_FORWARD ? "focusTabEnd(true)" : "focusTabEnd(false)",
                                        -1, kDesktopWorld, nullptr, nullptr, nullptr, nullptr);
    return TRUE;
  }), nullptr);
}

void UseDesktopContextMenu(WebKitWebView* web_view, bool developer_support) {
  TAVRONE_CHECK_ON_UI_THREAD();
  g_signal_connect(web_view, "context-menu", G_CALLBACK(OnContextMenu),
                   developer_support ? GINT_TO_POINTER(1) : nullptr);
}

void AddDesktopWorldScript(WebKitUserContentManager* content, char const* source) {
  TAVRONE_CHECK_ON_UI_THREAD();
  WebKitUserScript* script = webkit_user_script_new_for_world(
      source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kDesktopWorld, kAllowed,
      nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace platform::react

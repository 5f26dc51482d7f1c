#include "platform/react_native_webview/content_view.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/core/glib_ptr.h"
#include "platform/react/desktop/script_dialog_controls.h"
#include "platform/react/external_uri.h"
#include "platform/react/web_data_folders.h"

namespace platform::react::webview {

using nlohmann::json;

namespace {

constexpr char kMessageHandler[] = "tavroneWebView";
constexpr char kScrollHandler[] = "tavroneWebViewScroll";
// The world in which the relay runs: the content's own scripts cannot reach
// anything defined there, the message handler among them.
constexpr char kRelayWorld[] = "tavrone-webview-relay";
constexpr char kPostEvent[] = "__tavroneWebViewPost";

// Page world: window.ReactNativeWebView.postMessage hands the text to the
// relay through a DOM event, which is all the two worlds share.
constexpr char kMessageShim[] = R"js((() => {
  const post = Object.freeze({
    postMessage(data) {
      document.dispatchEvent(new CustomEvent('__tavroneWebViewPost', { detail: String(data) }));
    },
  });
  Object.defineProperty(window, 'ReactNativeWebView', { value: post, configurable: false, writable: false });
})();)js";

// Relay world: measures each message before it leaves the content's
// process, and sends one at a time, the next once the host has taken it.
std::string RelayScript() {
  std::string script = R"js((() => {
  const handler = window.webkit.messageHandlers.tavroneWebView;
  const limit = LIMIT, most = WAITING;
  const waiting = [];
  let sending = false;
  const next = () => {
    if (sending || waiting.length === 0) return;
    sending = true;
    handler.postMessage([location.origin, location.href, waiting.shift()]).then(sent, sent);
  };
  const sent = () => { sending = false; next(); };
  document.addEventListener('EVENT', (event) => {
    const data = event.detail;
    if (typeof data !== 'string') return;
    if (data.length > limit) {
      console.error('ReactNativeWebView.postMessage: a message of ' + data.length +
                    ' characters was dropped; the most is ' + limit);
      return;
    }
    if (waiting.length >= most) {
      console.error('ReactNativeWebView.postMessage: a message was dropped; ' + most + ' are waiting already');
      return;
    }
    waiting.push(data);
    next();
  }, true);
})();)js";
  auto replace = [&](std::string const& what, std::string const& with) {
    script.replace(script.find(what), what.size(), with);
  };
  replace("LIMIT", std::to_string(kMaxMessageUnits));
  replace("WAITING", std::to_string(kMaxWaitingMessages));
  replace("EVENT", kPostEvent);
  return script;
}

// Relay world, when the app listens to onScroll: where the document is
// scrolled, at most once a frame and one report at a time, the latest
// position winning.
constexpr char kScrollReporter[] = R"js((() => {
  const handler = window.webkit.messageHandlers.tavroneWebViewScroll;
  let frame = 0, sending = false, again = false;
  const send = () => {
    frame = 0;
    if (sending) { again = true; return; }
    sending = true;
    const root = document.scrollingElement || document.documentElement;
    handler.postMessage([scrollX, scrollY, root.scrollWidth, root.scrollHeight, innerWidth, innerHeight])
        .then(sent, sent);
  };
  const sent = () => { sending = false; if (again) { again = false; schedule(); } };
  const schedule = () => { if (!frame) frame = requestAnimationFrame(send); };
  document.addEventListener('scroll', schedule, { passive: true });
})();)js";

// What every WebView without `incognito` keeps (cookies, storage, cache):
// one data manager for all of them, apart from the page's, so one network
// process keeps its folders. Made on first use and kept for the run, as is
// the web context the views share; each view still has a web process of
// its own.
WebKitWebsiteDataManager* g_lasting_data = nullptr;
WebKitWebContext* g_lasting_context = nullptr;

WebKitWebsiteDataManager* LastingDataManager() {
  if (g_lasting_data) return g_lasting_data;
  try {
    WebDataFolders folders = WebDataFolders::ForCurrentUser("tavrone-webview");
    g_lasting_data =
        webkit_website_data_manager_new("base-data-directory", folders.data.c_str(),
                                        "base-cache-directory", folders.cache.c_str(), nullptr);
    // Cookies last too (a sign-in's session), which WebKit keeps in memory
    // unless told where.
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(g_lasting_data),
        (folders.data + "/cookies.sqlite").c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  } catch (PlatformError const& error) {
    std::fprintf(stderr,
                 "tavrone: %s. WebView content keeps its storage in memory for this run only.\n",
                 error.message().c_str());
    g_lasting_data = webkit_website_data_manager_new_ephemeral();
  }
  return g_lasting_data;
}

// A context for WebView content, sandboxed as the page's own is (the app
// runs only where the page's sandbox works or the user turned it off).
void OnDownload(WebKitWebContext*, WebKitDownload* download, gpointer);

WebKitWebContext* NewContext(WebKitWebView* page, bool incognito) {
  GObjectPtr<WebKitWebsiteDataManager> ephemeral(
      incognito ? webkit_website_data_manager_new_ephemeral() : nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(
      incognito ? ephemeral.get() : LastingDataManager());
  if (webkit_web_context_get_sandbox_enabled(webkit_web_view_get_context(page))) {
    webkit_web_context_set_sandbox_enabled(context, TRUE);
  }
  // Once per context: the views share the lasting one for the whole run.
  g_signal_connect(context, "download-started", G_CALLBACK(OnDownload), nullptr);
  return context;
}

bool IsScheme(std::string_view uri, std::string_view scheme) {
  return uri.size() > scheme.size() && uri[scheme.size()] == ':' &&
         g_ascii_strncasecmp(uri.data(), scheme.data(), scheme.size()) == 0;
}

// What the view itself may show: the web, and documents that came with the
// content (about:blank, data: and blob: documents). Never a local file.
bool LoadsInView(std::string_view uri) {
  return IsScheme(uri, "http") || IsScheme(uri, "https") || IsScheme(uri, "about") ||
         IsScheme(uri, "data") || IsScheme(uri, "blob");
}

std::string OriginOf(std::string_view uri) {
  GUriPtr parsed(g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_ENCODED, nullptr));
  if (!parsed || !g_uri_get_host(parsed.get()) || !*g_uri_get_host(parsed.get()))
    return std::string(uri.substr(0, 60));
  std::string origin =
      std::string(g_uri_get_scheme(parsed.get())) + "://" + g_uri_get_host(parsed.get());
  if (g_uri_get_port(parsed.get()) > 0)
    origin += ":" + std::to_string(g_uri_get_port(parsed.get()));
  return origin;
}

char const* NavigationType(WebKitNavigationType type) {
  switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
      return "click";
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
      return "formsubmit";
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
      return "backforward";
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
      return "reload";
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return "formresubmit";
    default:
      return "other";
  }
}

std::string Text(json const& props, char const* name) {
  auto found = props.find(name);
  return found != props.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool Flag(json const& props, char const* name, bool fallback) {
  auto found = props.find(name);
  return found != props.end() && found->is_boolean() ? found->get<bool>() : fallback;
}

Rect RectFromJson(json const& value) {
  Rect rect;
  if (!value.is_array() || value.size() != 4) return rect;
  for (auto const& item : value) {
    if (!item.is_number()) return rect;
  }
  rect = Rect{value[0].get<double>(), value[1].get<double>(), value[2].get<double>(),
              value[3].get<double>()};
  if (!(rect.width > 0) || !(rect.height > 0) || !std::isfinite(rect.x) || !std::isfinite(rect.y) ||
      !std::isfinite(rect.width) || !std::isfinite(rect.height)) {
    return Rect{};
  }
  return rect;
}

}  // namespace

Placement Placement::FromJson(json const& value) {
  Placement placement;
  if (!value.is_object()) return placement;
  placement.frame = RectFromJson(value.value("frame", json()));
  placement.visible = RectFromJson(value.value("visible", json()));
  placement.shown = placement.frame.width > 0 && placement.visible.width > 0;
  // A page that reports more than this many boxes is covered as good as
  // whole.
  constexpr std::size_t kMostBoxes = 256;
  auto boxes = [&](char const* name, std::vector<Rect>& into) {
    auto found = value.find(name);
    if (found == value.end() || !found->is_array()) return;
    for (auto const& item : *found) {
      Rect rect = RectFromJson(item);
      if (rect.width > 0) into.push_back(rect);
      if (into.size() == kMostBoxes) break;
    }
  };
  boxes("covered", placement.covered);
  boxes("blocked", placement.blocked);
  return placement;
}

namespace {
struct PendingDialog;
void DropDialog(PendingDialog* pending);
}  // namespace

struct ContentView::Impl {
  GtkOverlay* overlay;
  WebKitWebView* page;
  Emit emit;
  json props;
  GObjectPtr<WebKitWebContext> own_context;  // an incognito view's
  GObjectPtr<WebKitUserContentManager> content;
  WebKitWebView* view = nullptr;  // a reference of ours
  // The layout the overlay holds, the view inside it.
  GtkWidget* clip = nullptr;
  // The component's box and its visible part, in the overlay's pixels.
  GdkRectangle frame{0, 0, 0, 0};
  GdkRectangle visible{0, 0, 0, 0};
  bool shown = false;
  // Covered by the app's content: a picture of the view is in the page,
  // and the view hidden (once the picture is there).
  bool frozen = false;
  GCancellable* snapshot = nullptr;
  json source;
  // Navigations waiting for the app's answer, by lock number.
  std::map<std::uint64_t, std::pair<WebKitPolicyDecision*, std::string>> waiting;
  std::uint64_t next_lock = 1;
  // Input the user gave the view, counted; an external address may leave
  // once for each.
  std::uint64_t gestures = 0;
  std::uint64_t gesture_spent = 0;
  bool failed = false;
  // The content's dialogs on screen: they go with the view.
  std::vector<PendingDialog*> dialogs;

  json Basics(bool loading) const {
    char const* uri = webkit_web_view_get_uri(view);
    char const* title = webkit_web_view_get_title(view);
    return json{{"url", uri ? uri : ""},
                {"title", title ? title : ""},
                {"loading", loading},
                {"canGoBack", webkit_web_view_can_go_back(view) == TRUE},
                {"canGoForward", webkit_web_view_can_go_forward(view) == TRUE},
                {"lockIdentifier", 0}};
  }
  bool Loading() const { return webkit_web_view_is_loading(view) == TRUE; }

  void ApplySettings() {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    // The content's own scripts; the message relay runs either way.
    webkit_settings_set_enable_javascript_markup(settings, Flag(props, "javaScriptEnabled", true));
    std::string agent = Text(props, "userAgent");
    if (!agent.empty()) {
      webkit_settings_set_user_agent(settings, agent.c_str());
    } else {
      std::string application = Text(props, "applicationNameForUserAgent");
      webkit_settings_set_user_agent(settings, nullptr);
      // After the engine's own, as react-native-webview's other platforms
      // put it (WebKitGTK's application details would not show it).
      if (!application.empty()) {
        std::string agent =
            std::string(webkit_settings_get_user_agent(settings)) + " " + application;
        webkit_settings_set_user_agent(settings, agent.c_str());
      }
    }
    if (own_context) {
      webkit_web_context_set_cache_model(own_context.get(),
                                         Flag(props, "cacheEnabled", true)
                                             ? WEBKIT_CACHE_MODEL_WEB_BROWSER
                                             : WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    }
  }

  // The scripts of the next document: the relay, the page's
  // ReactNativeWebView when the app listens, the app's own injections.
  void ApplyScripts() {
    WebKitUserContentManager* manager = content.get();
    webkit_user_content_manager_remove_all_scripts(manager);
    auto add = [&](std::string const& source, WebKitUserScriptInjectionTime time, bool top_only,
                   char const* world) {
      WebKitUserContentInjectedFrames frames =
          top_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES;
      WebKitUserScript* script =
          world ? webkit_user_script_new_for_world(source.c_str(), frames, time, world, nullptr,
                                                   nullptr)
                : webkit_user_script_new(source.c_str(), frames, time, nullptr, nullptr);
      webkit_user_content_manager_add_script(manager, script);
      webkit_user_script_unref(script);
    };
    add(RelayScript(), WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, true, kRelayWorld);
    if (Flag(props, "hasOnScroll", false)) {
      add(kScrollReporter, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, true, kRelayWorld);
    }
    if (Flag(props, "messagingEnabled", false)) {
      add(kMessageShim, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, true, nullptr);
    }
    std::string before = Text(props, "injectedJavaScriptBeforeContentLoaded");
    if (!before.empty()) {
      add(before, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
          Flag(props, "injectedJavaScriptBeforeContentLoadedForMainFrameOnly", true), nullptr);
    }
    std::string after = Text(props, "injectedJavaScript");
    if (!after.empty()) {
      add(after, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
          Flag(props, "injectedJavaScriptForMainFrameOnly", true), nullptr);
    }
  }

  void LoadSource() {
    source = props.value("source", json());
    failed = false;
    if (source.is_object() && source.contains("html") && source["html"].is_string()) {
      std::string base = source.value("baseUrl", "");
      // A document of inline HTML is of the web or of nowhere; a local base
      // would open the user's files to it.
      if (base.empty() || !LoadsInView(base)) base = "about:blank";
      webkit_web_view_load_html(view, source["html"].get_ref<std::string const&>().c_str(),
                                base.c_str());
      return;
    }
    std::string uri = source.is_object() ? source.value("uri", "") : "";
    if (uri.empty()) uri = "about:blank";
    if (!LoadsInView(uri)) {
      json event = Basics(false);
      event["url"] = uri;
      event["code"] = -1;
      event["domain"] = "tavrone";
      event["description"] = "A WebView shows web addresses (http, https) only";
      emit("error", event);
      return;
    }
    GObjectPtr<WebKitURIRequest> request(webkit_uri_request_new(uri.c_str()));
    if (auto headers = source.find("headers"); headers != source.end() && headers->is_object()) {
      SoupMessageHeaders* sent = webkit_uri_request_get_http_headers(request.get());
      for (auto const& [name, value] : headers->items()) {
        if (sent && value.is_string())
          soup_message_headers_replace(sent, name.c_str(), value.get<std::string>().c_str());
      }
    }
    webkit_web_view_load_request(view, request.get());
  }

  void Freeze(bool covered);

  // A navigation the app is asked about; the load waits for its answer.
  void Ask(WebKitPolicyDecision* decision, WebKitNavigationAction* action, bool new_window) {
    std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    bool gesture = webkit_navigation_action_is_user_gesture(action) == TRUE;
    std::uint64_t lock = next_lock++;
    // The gesture that asked, if any, travels with the question: it may be
    // spent on an external address once the app has answered.
    std::string context = (gesture ? std::to_string(gestures) : "-") + (new_window ? " new" : "");
    waiting.emplace(
        lock, std::make_pair(WEBKIT_POLICY_DECISION(g_object_ref(decision)), uri + "\n" + context));
    json event = Basics(Loading());
    event["url"] = uri;
    event["lockIdentifier"] = lock;
    event["navigationType"] = NavigationType(webkit_navigation_action_get_navigation_type(action));
    char const* current = webkit_web_view_get_uri(view);
    event["mainDocumentURL"] = current ? current : "";
    // WebKitGTK does not tell a frame's navigation from the top-level one's
    // at this point.
    event["isTopFrame"] = true;
    emit("shouldStart", event);
  }

  // A window.open or a target=_blank link goes to the app's onOpenWindow,
  // when it has one, and loads nowhere.
  bool OpenWindowInApp(WebKitNavigationAction* action) {
    if (!Flag(props, "hasOnOpenWindowEvent", false)) return false;
    json event = Basics(Loading());
    event["targetUrl"] = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    emit("openWindow", std::move(event));
    return true;
  }
};

namespace {

gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
  auto* impl = static_cast<ContentView::Impl*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      std::string_view uri =
          webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (IsScheme(uri, "file") || IsScheme(uri, "javascript")) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && impl->OpenWindowInApp(action)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      impl->Ask(decision, action, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      // What the view cannot show would be a download: WebView content
      // writes no file.
      if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* impl = static_cast<ContentView::Impl*>(data);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      impl->failed = false;
      impl->emit("loadStart", impl->Basics(true));
      break;
    case WEBKIT_LOAD_COMMITTED: {
      WebKitWebResource* resource = webkit_web_view_get_main_resource(impl->view);
      WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
      guint code = response ? webkit_uri_response_get_status_code(response) : 0;
      if (code >= 400) {
        json event = impl->Basics(true);
        event["statusCode"] = code;
        event["description"] = soup_status_get_phrase(code) ? soup_status_get_phrase(code) : "";
        impl->emit("httpError", event);
      }
      break;
    }
    case WEBKIT_LOAD_FINISHED:
      if (!impl->failed) impl->emit("load", impl->Basics(false));
      break;
    default:
      break;
  }
}

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* impl = static_cast<ContentView::Impl*>(data);
  // A load the app refused, stopped or replaced is no error.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return TRUE;
  }
  impl->failed = true;
  json event = impl->Basics(false);
  event["url"] = uri ? uri : "";
  event["code"] = error->code;
  event["domain"] = g_quark_to_string(error->domain);
  event["description"] = error->message;
  impl->emit("error", event);
  return TRUE;
}

void OnProgress(GObject*, GParamSpec*, gpointer data) {
  auto* impl = static_cast<ContentView::Impl*>(data);
  json event = impl->Basics(impl->Loading());
  event["progress"] = webkit_web_view_get_estimated_load_progress(impl->view);
  impl->emit("loadProgress", event);
}

void OnNavigationState(GObject*, GParamSpec*, gpointer data) {
  auto* impl = static_cast<ContentView::Impl*>(data);
  impl->emit("navigationStateChange", impl->Basics(impl->Loading()));
}

void OnProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* impl = static_cast<ContentView::Impl*>(data);
  // The app's page has a process of its own and goes on; this view shows
  // nothing until the app reloads it.
  json event = impl->Basics(false);
  event["didCrash"] = reason == WEBKIT_WEB_PROCESS_CRASHED;
  impl->emit("processGone", event);
}

// The content's messages, once the relay has measured them:
// [origin, url, data], each a string.
gboolean OnMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                   gpointer data) {
  auto* impl = static_cast<ContentView::Impl*>(data);
  auto text_at = [&](unsigned index) -> std::optional<std::string> {
    GObjectPtr<JSCValue> item(jsc_value_object_get_property_at_index(value, index));
    if (!item || !jsc_value_is_string(item.get())) return std::nullopt;
    GFreePtr<char> text(jsc_value_to_string(item.get()));
    return std::string(text ? text.get() : "");
  };
  if (jsc_value_is_array(value)) {
    std::optional<std::string> origin = text_at(0), url = text_at(1), message = text_at(2);
    if (origin && url && message) {
      json event = impl->Basics(impl->Loading());
      event["url"] = *url;
      event["origin"] = *origin;
      event["data"] = std::move(*message);
      impl->emit("message", std::move(event));
    }
  }
  GObjectPtr<JSCValue> done(jsc_value_new_null(jsc_value_get_context(value)));
  webkit_script_message_reply_return_value(reply, done.get());
  return TRUE;
}

// The content's scroll reports: [x, y, content width, content height,
// viewport width, viewport height], numbers, as react-native-webview's
// onScroll hands them on.
gboolean OnScroll(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                  gpointer data) {
  auto* impl = static_cast<ContentView::Impl*>(data);
  double numbers[6];
  bool valid = jsc_value_is_array(value);
  for (unsigned i = 0; valid && i < 6; ++i) {
    GObjectPtr<JSCValue> item(jsc_value_object_get_property_at_index(value, i));
    valid = item && jsc_value_is_number(item.get());
    if (valid) numbers[i] = jsc_value_to_double(item.get());
    valid = valid && std::isfinite(numbers[i]);
  }
  if (valid) {
    impl->emit("scroll",
               json{{"contentInset", {{"top", 0}, {"left", 0}, {"bottom", 0}, {"right", 0}}},
                    {"contentOffset", {{"x", numbers[0]}, {"y", numbers[1]}}},
                    {"contentSize", {{"width", numbers[2]}, {"height", numbers[3]}}},
                    {"layoutMeasurement", {{"width", numbers[4]}, {"height", numbers[5]}}},
                    {"zoomScale", 1}});
  }
  GObjectPtr<JSCValue> done(jsc_value_new_null(jsc_value_get_context(value)));
  webkit_script_message_reply_return_value(reply, done.get());
  return TRUE;
}

// Input the user gave the view: what lets one external address leave.
gboolean OnInput(GtkWidget*, GdkEvent* event, gpointer data) {
  auto* impl = static_cast<ContentView::Impl*>(data);
  if (event->type == GDK_BUTTON_PRESS || event->type == GDK_KEY_PRESS) ++impl->gestures;
  return FALSE;
}

// The content's alert, confirm and prompt: titled with its origin and saying
// whose they are, so they are not taken for the app's.
struct PendingDialog {
  ContentView::Impl* owner;
  WebKitScriptDialog* dialog;
  GtkWidget* widget;  // a reference of ours: the window's end may destroy it first
  GtkWidget* entry = nullptr;
};

// Closes the dialog, answered as it stands (a prompt or a confirm not
// confirmed, unless the user's answer was set), and forgets it.
void DropDialog(PendingDialog* pending) {
  auto& dialogs = pending->owner->dialogs;
  dialogs.erase(std::remove(dialogs.begin(), dialogs.end(), pending), dialogs.end());
  g_signal_handlers_disconnect_by_data(pending->widget, pending);
  webkit_script_dialog_close(pending->dialog);
  webkit_script_dialog_unref(pending->dialog);
  gtk_widget_destroy(pending->widget);
  g_object_unref(pending->widget);
  delete pending;
}

void OnDialogResponse(GtkDialog*, gint response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  bool confirmed = response == GTK_RESPONSE_OK;
  switch (webkit_script_dialog_get_dialog_type(pending->dialog)) {
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      webkit_script_dialog_prompt_set_text(
          pending->dialog, confirmed ? gtk_entry_get_text(GTK_ENTRY(pending->entry)) : nullptr);
      break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(pending->dialog, confirmed);
      break;
    default:
      break;
  }
  DropDialog(pending);
}

gboolean OnScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
  auto* impl = static_cast<ContentView::Impl*>(data);
  char const* uri = webkit_web_view_get_uri(view);
  std::string origin = OriginOf(uri ? uri : "");
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWidget* widget = gtk_message_dialog_new(
      GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
      GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_OTHER,
      GTK_BUTTONS_NONE, "%s", ("The web page at " + origin + " says").c_str());
  char const* message = webkit_script_dialog_get_message(dialog);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(widget), "%s",
                                           message ? message : "");
  gtk_window_set_title(GTK_WINDOW(widget), origin.c_str());
  auto* pending =
      new PendingDialog{impl, webkit_script_dialog_ref(dialog), GTK_WIDGET(g_object_ref(widget))};
  impl->dialogs.push_back(pending);
  pending->entry = AddScriptDialogControls(widget, dialog);
  g_signal_connect(widget, "response", G_CALLBACK(OnDialogResponse), pending);
  gtk_widget_show_all(widget);
  return TRUE;
}

// A target=_blank link reaches the navigation policy above first; a
// window.open comes here. There is no second window: the app's onOpenWindow
// has the address or, without one, it loads here, as a link without a
// target would (asked about as any navigation is).
GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
  auto* impl = static_cast<ContentView::Impl*>(data);
  if (impl->OpenWindowInApp(action)) return nullptr;
  char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && LoadsInView(uri) && !IsScheme(uri, "about")) webkit_web_view_load_uri(view, uri);
  return nullptr;
}

gboolean Refuse(WebKitWebView*, gpointer) { return TRUE; }

void OnDownload(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

}  // namespace

namespace {

std::string PngDataUrl(cairo_surface_t* surface) {
  std::string png;
  cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, unsigned char const* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<char const*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  GFreePtr<char> encoded(g_base64_encode(reinterpret_cast<guchar const*>(png.data()), png.size()));
  return std::string("data:image/png;base64,") + encoded.get();
}

void OnSnapshot(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  cairo_surface_t* surface =
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);
    return;
  }
  auto* impl = static_cast<ContentView::Impl*>(data);
  g_clear_object(&impl->snapshot);
  if (error) g_error_free(error);
  if (!impl->frozen) {
    if (surface) cairo_surface_destroy(surface);
    return;
  }
  json event = impl->Basics(impl->Loading());
  event["snapshot"] = surface ? PngDataUrl(surface) : "";
  if (surface) cairo_surface_destroy(surface);
  impl->emit("snapshot", std::move(event));
  gtk_widget_hide(impl->clip);
}

}  // namespace

void ContentView::Impl::Freeze(bool covered) {
  if (covered == frozen) return;
  frozen = covered;
  if (covered) {
    snapshot = g_cancellable_new();
    webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                 snapshot, OnSnapshot, this);
    return;
  }
  if (snapshot) {
    g_cancellable_cancel(snapshot);
    g_clear_object(&snapshot);
  }
  if (shown) gtk_widget_show(clip);
  json event = Basics(Loading());
  event["snapshot"] = nullptr;
  emit("snapshot", std::move(event));
}

ContentView::ContentView(GtkOverlay* overlay, WebKitWebView* page, json const& props, Emit emit)
    : impl_(new Impl{overlay, page, std::move(emit), props}) {
  Impl& d = *impl_;
  bool incognito = Flag(props, "incognito", false);
  WebKitWebContext* context;
  if (incognito) {
    d.own_context.reset(NewContext(page, true));
    context = d.own_context.get();
  } else {
    if (!g_lasting_context) g_lasting_context = NewContext(page, false);
    context = g_lasting_context;
    if (!Flag(props, "cacheEnabled", true)) {
      // A context of its own, for a cache model of its own, over the same
      // cookies and storage.
      d.own_context.reset(NewContext(page, false));
      context = d.own_context.get();
    }
  }

  d.content.reset(webkit_user_content_manager_new());
  g_signal_connect(d.content.get(), "script-message-with-reply-received::tavroneWebView",
                   G_CALLBACK(OnMessage), impl_);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      d.content.get(), kMessageHandler, kRelayWorld);
  g_signal_connect(d.content.get(), "script-message-with-reply-received::tavroneWebViewScroll",
                   G_CALLBACK(OnScroll), impl_);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      d.content.get(), kScrollHandler, kRelayWorld);

  WebKitSettings* page_settings = webkit_web_view_get_settings(page);
  GObjectPtr<WebKitSettings> settings(webkit_settings_new_with_settings(
      "enable-developer-extras", webkit_settings_get_enable_developer_extras(page_settings),
      "enable-write-console-messages-to-stdout", FALSE, "allow-file-access-from-file-urls", FALSE,
      "allow-universal-access-from-file-urls", FALSE, "javascript-can-open-windows-automatically",
      FALSE, "hardware-acceleration-policy",
      webkit_settings_get_hardware_acceleration_policy(page_settings), nullptr));

  d.view = WEBKIT_WEB_VIEW(g_object_ref_sink(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                   d.content.get(), "settings", settings.get(), nullptr)));
  GtkWidget* widget = GTK_WIDGET(d.view);
  g_signal_connect(widget, "decide-policy", G_CALLBACK(OnDecidePolicy), impl_);
  g_signal_connect(widget, "load-changed", G_CALLBACK(OnLoadChanged), impl_);
  g_signal_connect(widget, "load-failed", G_CALLBACK(OnLoadFailed), impl_);
  g_signal_connect(widget, "notify::estimated-load-progress", G_CALLBACK(OnProgress), impl_);
  g_signal_connect(widget, "notify::title", G_CALLBACK(OnNavigationState), impl_);
  g_signal_connect(widget, "notify::uri", G_CALLBACK(OnNavigationState), impl_);
  g_signal_connect(widget, "web-process-terminated", G_CALLBACK(OnProcessTerminated), impl_);
  g_signal_connect(widget, "script-dialog", G_CALLBACK(OnScriptDialog), impl_);
  g_signal_connect(widget, "create", G_CALLBACK(OnCreate), impl_);
  g_signal_connect(widget, "enter-fullscreen", G_CALLBACK(Refuse), impl_);
  g_signal_connect(widget, "button-press-event", G_CALLBACK(OnInput), impl_);
  g_signal_connect(widget, "key-press-event", G_CALLBACK(OnInput), impl_);

  d.ApplySettings();
  d.ApplyScripts();
  // The overlay holds the view in a layout the size of the component's
  // visible part, whose window clips it to that part.
  d.clip = GTK_WIDGET(g_object_ref_sink(gtk_layout_new(nullptr, nullptr)));
  gtk_layout_put(GTK_LAYOUT(d.clip), widget, 0, 0);
  gtk_widget_show(widget);
  gtk_overlay_add_overlay(overlay, d.clip);
  d.LoadSource();
}

ContentView::~ContentView() {
  Impl& d = *impl_;
  // Nothing of the view reaches this object once it starts going, and
  // none of its dialogs stays on screen for a page that is gone.
  g_signal_handlers_disconnect_by_data(d.view, impl_);
  g_signal_handlers_disconnect_by_data(d.content.get(), impl_);
  while (!d.dialogs.empty()) DropDialog(d.dialogs.back());
  for (auto& [lock, entry] : d.waiting) {
    webkit_policy_decision_ignore(entry.first);
    g_object_unref(entry.first);
  }
  if (d.snapshot) {
    g_cancellable_cancel(d.snapshot);
    g_object_unref(d.snapshot);
  }
  gtk_widget_destroy(d.clip);
  g_object_unref(d.clip);
  g_object_unref(d.view);
  delete impl_;
}

GtkWidget* ContentView::Widget() const { return impl_->clip; }

bool ContentView::Allocation(int& x, int& y, int& width, int& height) const {
  Impl const& d = *impl_;
  x = d.visible.x;
  y = d.visible.y;
  width = std::max(d.visible.width, 1);
  height = std::max(d.visible.height, 1);
  return true;
}

void ContentView::Update(json const& props) {
  Impl& d = *impl_;
  json before = d.props;
  d.props = props;
  d.ApplySettings();
  d.ApplyScripts();
  if (props.value("source", json()) != before.value("source", json())) d.LoadSource();
}

void ContentView::Place(Placement const& placement) {
  Impl& d = *impl_;
  if (!placement.shown) {
    d.Freeze(false);
    if (d.shown) gtk_widget_hide(d.clip);
    d.shown = false;
    return;
  }
  // The page's CSS pixels are the toolkit's at the page's zoom.
  double zoom = webkit_web_view_get_zoom_level(d.page);
  auto px = [zoom](double v) { return static_cast<int>(std::lround(v * zoom)); };
  auto box = [&](Rect const& r) {
    int x = px(r.x), y = px(r.y);
    return GdkRectangle{x, y, std::max(1, px(r.x + r.width) - x),
                        std::max(1, px(r.y + r.height) - y)};
  };
  GdkRectangle frame = box(placement.frame), visible = box(placement.visible);
  if (frame.width != d.frame.width || frame.height != d.frame.height) {
    gtk_widget_set_size_request(GTK_WIDGET(d.view), frame.width, frame.height);
  }
  if (frame.x - visible.x != d.frame.x - d.visible.x ||
      frame.y - visible.y != d.frame.y - d.visible.y) {
    gtk_layout_move(GTK_LAYOUT(d.clip), GTK_WIDGET(d.view), frame.x - visible.x,
                    frame.y - visible.y);
  }
  bool moved = visible.x != d.visible.x || visible.y != d.visible.y ||
               visible.width != d.visible.width || visible.height != d.visible.height;
  d.frame = frame;
  d.visible = visible;
  if (moved) gtk_widget_queue_resize(d.clip);
  // Under the app's own content the view gives way to a picture of itself,
  // which the page shows in the component's place beneath that content.
  d.Freeze(!placement.covered.empty() || !placement.blocked.empty());
  if (!d.shown && !d.frozen) gtk_widget_show(d.clip);
  d.shown = true;
}

void ContentView::Command(std::string const& name, json const& argument) {
  Impl& d = *impl_;
  WebKitWebView* view = d.view;
  if (name == "goBack") {
    webkit_web_view_go_back(view);
  } else if (name == "goForward") {
    webkit_web_view_go_forward(view);
  } else if (name == "reload") {
    webkit_web_view_reload(view);
  } else if (name == "stopLoading") {
    webkit_web_view_stop_loading(view);
  } else if (name == "requestFocus") {
    gtk_widget_grab_focus(GTK_WIDGET(view));
  } else if (name == "injectJavaScript" && argument.is_string()) {
    std::string const& script = argument.get_ref<std::string const&>();
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  } else if (name == "postMessage" && argument.is_string()) {
    // A "message" event, its data the text, dispatched on the content's
    // document and bubbling to its window: pages listen on the one or the
    // other, as the package's Android and iOS halves deliver it.
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "data", "s", argument.get_ref<std::string const&>().c_str());
    webkit_web_view_call_async_javascript_function(
        view, "document.dispatchEvent(new MessageEvent('message', { data, bubbles: true }));", -1,
        g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
  } else if (name == "loadUrl" && argument.is_string()) {
    d.props["source"] = json{{"uri", argument}};
    d.LoadSource();
  } else if (name == "clearCache") {
    WebKitWebsiteDataManager* data = webkit_web_view_get_website_data_manager(view);
    webkit_website_data_manager_clear(
        data,
        WebKitWebsiteDataTypes(WEBKIT_WEBSITE_DATA_MEMORY_CACHE | WEBKIT_WEBSITE_DATA_DISK_CACHE),
        0, nullptr, nullptr, nullptr);
  }
}

void ContentView::Answer(std::uint64_t lock, std::string const& verdict) {
  Impl& d = *impl_;
  auto found = d.waiting.find(lock);
  if (found == d.waiting.end()) return;
  WebKitPolicyDecision* decision = found->second.first;
  std::string what = found->second.second;
  d.waiting.erase(found);
  std::string uri = what.substr(0, what.find('\n'));
  std::string context = what.substr(what.find('\n') + 1);
  bool new_window = context.ends_with(" new");
  std::string gesture = context.substr(0, context.find(' '));
  if (verdict == "load" && LoadsInView(uri) && !new_window) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  if (verdict == "load" && LoadsInView(uri) && new_window) {
    // There is no second window: its address opens here, as a link without
    // a target would (asked about once more, as any navigation is).
    webkit_web_view_load_uri(d.view, uri.c_str());
  } else if (verdict == "external" && gesture != "-") {
    std::uint64_t serial = std::stoull(gesture);
    // One address per press or key of the user's in the view.
    if (serial > d.gesture_spent && IsExternalUri(uri)) {
      d.gesture_spent = serial;
      try {
        OpenExternally(uri);
      } catch (...) {
        std::fprintf(stderr, "A WebView could not open an address outside the application\n");
      }
    }
  }
  g_object_unref(decision);
}

}  // namespace platform::react::webview

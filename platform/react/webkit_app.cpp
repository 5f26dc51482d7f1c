// The React host on GTK 3 and WebKitGTK: one top-level window holding the
// app's page, a web view in which the application's bundle runs
// (JavaScriptCore) and renders through the DOM. The page fills an overlay, on
// which the WebView package lays each WebView: a web view of its own, with its
// own context, web process and storage (platform/react_native_webview/).
//
// Start() runs on the thread that calls it, which becomes the UI thread: the
// window, the web view and every toolkit call live there, and the loop runs
// the thread's GLib main context, the same one the UI dispatcher posts to.
//
// The page is a security boundary: whatever runs in it (a rendered message,
// a library, a frame it shows) is treated as able to be tricked, and must
// never reach more than the modules give the app. A WebView's content is not
// in it at all, and reaches the app only as the WebView's messages.
// - The page comes from the app's own origin (app_origin.h), served by the
//   scheme handler here from the library's host page and the Bundle folder,
//   read-only. File URLs are never readable from it.
// - Top-level navigation stays inside that origin: web and mail addresses go
//   to the desktop's default handler and the page stays; anything else is
//   refused and reported on stderr. WebKitGTK asks about a navigation before
//   it says whether it is the top-level document's or a frame's, so at that
//   point what a frame of the page may load goes ahead (web pages, inline
//   content; mail addresses and unsafe schemes are settled there for both,
//   FrameNavigation); the top-level document's load is decided when its
//   answer arrives, which is dropped unseen. A web address has thus been
//   asked for once by the web view when the browser opens it.
// - The bridge script (bridge.js) is injected at document start into the
//   top-level host page alone; its messages, their encodings and the run's
//   secret are the page channel's (page_channel.h).
// - Every web process runs in WebKit's bubblewrap sandbox (web_sandbox.h);
//   where it cannot, the window says why instead of starting the
//   application.
//
// What the page keeps (local storage, IndexedDB, cookies) lasts across runs
// in a data folder of its own, its cache under the user's cache folder
// (web_data_folders.h); neither is the store's item folder.
//
// The top-level window id recorded for ReactCoreInjection is the address of
// the GtkWindow: unique in the process while the window lives. A user of the
// id looks the window up among gtk_window_list_toplevels() rather than
// trusting the number.
#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/core/activation.h"
#include "platform/core/glib_ptr.h"
#include "platform/core/process_environment.h"
#include "platform/core/text.h"
#include "platform/core/thread_checks.h"
#include "platform/react/app_origin.h"
#include "platform/react/bundle_path.h"
#include "platform/react/desktop/bundle_reloader.h"
#include "platform/react/desktop/file_drop.h"
#include "platform/react/desktop/first_frame.h"
#include "platform/react/desktop/desktop_services.h"
#include "platform/react/desktop/host_modules.h"
#include "platform/react/desktop/page_manners.h"
#include "platform/react/desktop/window_manners.h"
#include "platform/react/embedded_page.h"
#include "platform/react/external_uri.h"
#include "platform/react/host_interfaces.h"
#include "platform/react/instance_settings.h"
#include "platform/react/page_channel.h"
#include "platform/react/page_files.h"
#include "platform/react/page_requests.h"
#include "platform/react/property_bag.h"
#include "platform/react/react_context.h"
#include "platform/react/script_bridge.h"
#include "platform/react/source_map.h"
#include "platform/react/web_view_tuning.h"
#include "platform/react/web_data_folders.h"
#include "platform/react/web_sandbox.h"

namespace platform::react {
namespace {

constexpr char kConfigPlaceholder[] = "__TAVRONE_CONFIG__";
constexpr char kBundleElementId[] = "tavrone-bundle";

using GCharPtr = GFreePtr<char>;

// The desktop knows the application by its desktop entry, tavrone.desktop:
// a Wayland compositor finds the entry (its icon, its windows' grouping) by
// the window's application id, which GTK takes from the program name, and
// an X11 desktop by WM_CLASS, which GTK derives from it too. It is pinned
// here so neither depends on the name the program was started under.
//
// GTK 3 hands its file chooser to the desktop portal only inside a sandbox
// or when GTK_USE_PORTAL=1, so an installed program on a portal desktop (the
// rule on Wayland) asks for it here. Only when a running portal offers the
// file chooser: with the variable set and none answering, GTK would fail the
// pick instead of showing its own dialog. A user's own setting of the
// variable stays. Called before the module thread starts, as setenv must be.
void JoinTheDesktop() {
  constexpr char kDesktopEntryName[] = "tavrone";
  // A portal answers at once when it runs; this bounds a hung one.
  constexpr int kPortalQueryTimeoutMs = 500;

  g_set_prgname(kDesktopEntryName);

  char const* portal = platform::kGtkUsePortalVariable.name;
  if (g_getenv(portal) && !platform::OwnsReservedVariable(portal)) return;
  // Without a session bus GLib would try to launch one of its own.
  GCharPtr bus_socket(g_build_filename(g_get_user_runtime_dir(), "bus", nullptr));
  if (!g_getenv("DBUS_SESSION_BUS_ADDRESS") && !g_file_test(bus_socket.get(), G_FILE_TEST_EXISTS)) return;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return;
  // Asks the running portal (never one started for the question) for its
  // file chooser's version: no portal, or one without a file chooser, fails.
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.freedesktop.portal.FileChooser", "version"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kPortalQueryTimeoutMs, nullptr, nullptr);
  if (!reply) return;
  g_variant_unref(reply);
  g_setenv(portal, "1", TRUE);
}

void ReplaceFirst(std::string& text, std::string_view placeholder, std::string_view value) {
  if (size_t at = text.find(placeholder); at != std::string::npos) {
    text.replace(at, placeholder.size(), value);
  }
}

std::string EscapeMarkup(std::string const& text) {
  GCharPtr escaped(g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size())));
  return escaped.get();
}

// Empty when the file can be read, else why not (strerror's text).
std::string WhyUnreadable(std::string const& path) {
  // Non-blocking: a pipe in the bundle's place would hold the UI thread
  // until a writer came.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  struct stat status {};
  if (fstat(fd, &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
    close(fd);
    return "not a regular file";
  }
  char byte;
  // Reading one byte also catches a directory where the file should be.
  ssize_t got = read(fd, &byte, 1);
  int read_error = errno;
  close(fd);
  return got < 0 ? std::strerror(read_error) : std::string();
}

class AppWindowImpl final : public Implements<IAppWindow> {
 public:
  std::u16string Title() override {
    std::lock_guard lock(mutex_);
    return title_;
  }
  void Title(std::u16string_view value) override {
    {
      std::lock_guard lock(mutex_);
      title_ = value;
    }
    if (window_) gtk_window_set_title(window_, Utf16ToUtf8(value).c_str());
  }
  SizeInt32 Size() override {
    std::lock_guard lock(mutex_);
    return size_;
  }
  void Resize(SizeInt32 size) override {
    if (size.Width <= 0 || size.Height <= 0) ThrowStatus(status::invalid_argument);
    {
      std::lock_guard lock(mutex_);
      size_ = size;
    }
    if (window_) gtk_window_resize(window_, size.Width, size.Height);
  }

  void Present(std::string_view launch_token, bool bring_forward) override {
    TAVRONE_CHECK_ON_UI_THREAD();
    if (!window_) return;
    std::string token(launch_token);
    if (!bring_forward || !gtk_widget_get_visible(GTK_WIDGET(window_))) {
      // Left where it is; or not shown yet, when showing it now would show it
      // empty (first_frame.h) and it comes up in front when it is. The
      // launch's feedback ends now on X11. A Wayland compositor with the
      // activation protocol ends a launch only when a window is activated
      // with its token, which this launch's never is: its feedback runs
      // until the compositor's own time-out.
      if (!token.empty()) gdk_display_notify_startup_complete(gtk_widget_get_display(GTK_WIDGET(window_)), token.c_str());
      return;
    }
    // The id before the presentation, which goes out with it: on X11 GTK
    // takes from it the time of the user's click, which a window manager's
    // focus-stealing prevention weighs, and tells the desktop the launch is
    // complete; on Wayland it is the activation token the compositor raises
    // the window for.
    if (!token.empty()) gtk_window_set_startup_id(window_, token.c_str());
    gtk_window_present(window_);
  }

  // UI thread: the live window from now on (nullptr once it has gone).
  void Attach(GtkWindow* window) {
    TAVRONE_CHECK_ON_UI_THREAD();
    window_ = window;
    if (!window_) return;
    gtk_window_set_title(window_, Utf16ToUtf8(Title()).c_str());
    SizeInt32 size = Size();
    gtk_window_set_default_size(window_, size.Width, size.Height);
  }

 private:
  std::mutex mutex_;
  std::u16string title_;
  SizeInt32 size_{1024, 768};
  GtkWindow* window_ = nullptr;
};

// What the run holds and the toolkit's callbacks need while the loop runs;
// lives on Start()'s stack.
struct RunState {
  RunState() : loop(g_main_loop_new(nullptr, FALSE)) {}
  RunState(RunState const&) = delete;
  RunState& operator=(RunState const&) = delete;
  ~RunState() { g_main_loop_unref(loop); }

  // The loop of the UI thread's main context.
  GMainLoop* const loop;
  com_ptr<PropertyBag> properties;
  // What modules made for the page to read by address.
  com_ptr<PageFiles> page_files;
  com_ptr<DesktopServices> desktop;
  std::shared_ptr<ScriptBridge> bridge;
  // The messages to and from the page.
  std::optional<PageChannel> channel;
  // Why web content cannot run in its sandbox, when it cannot.
  std::optional<SandboxRefusal> refusal;
  GtkWidget* window = nullptr;
  std::optional<WindowManners> manners;
  std::optional<FirstFrame> first_frame;
  std::optional<FileDrop> file_drop;
  std::unique_ptr<BundleReloader> reloader;
  // What tavrone-app://app/ serves: the host page, or the error page.
  std::string main_page;
  std::unique_ptr<BundleFolder> bundle;
  // The window shows why the application could not start: the run ends as a
  // failure.
  bool start_refused = false;
  // When the page last started again after its process ended
  // (g_get_monotonic_time).
  std::optional<gint64> restarted_at;
  // The bundle's URI path in the Bundle folder ("/index.windows.bundle").
  std::string bundle_uri_path;
  // The bundle's source map, read when the first report of an error needs
  // it.
  std::optional<SourceMap> source_map;
  bool source_map_read = false;
};

// A file of the Bundle folder, whole, when it is there and at most `limit`
// bytes long.
std::optional<std::string> ReadBundleFile(BundleFolder const& bundle, std::string_view uri_path, std::uint64_t limit) {
  std::optional<BundleFolder::File> file = bundle.Open(uri_path);
  if (!file) return std::nullopt;
  std::optional<std::string> text;
  if (file->size <= limit) {
    text.emplace(static_cast<std::size_t>(file->size), '\0');
    std::size_t got = 0;
    while (got < text->size()) {
      ssize_t n = read(file->fd, text->data() + got, text->size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    text->resize(got);
  }
  close(file->fd);
  return text;
}

constexpr std::uint64_t kMaxSourceMapBytes = 256ull * 1024 * 1024;
constexpr std::string_view kInlineMap = "//# sourceMappingURL=data:application/json;base64,";

// The bundle's map: the file a release build writes beside it, else the one
// a developer build carries inline at its end.
std::optional<SourceMap> ReadSourceMap(BundleFolder const& bundle, std::string const& bundle_uri_path) {
  if (std::optional<std::string> json = ReadBundleFile(bundle, bundle_uri_path + ".map", kMaxSourceMapBytes)) {
    return SourceMap::Parse(*json);
  }
  std::optional<std::string> script = ReadBundleFile(bundle, bundle_uri_path, kMaxSourceMapBytes);
  std::size_t at = script ? script->rfind(kInlineMap) : std::string::npos;
  if (at == std::string::npos) return std::nullopt;
  std::string encoded = script->substr(at + kInlineMap.size());
  while (!encoded.empty() && g_ascii_isspace(encoded.back())) encoded.pop_back();
  gsize length = 0;
  GFreePtr<guchar> json(g_base64_decode(encoded.c_str(), &length));
  return SourceMap::Parse(std::string_view(reinterpret_cast<char const*>(json.get()), length));
}

// An error's stack in the app's own files, where the bundle has a map. The
// one place positions are mapped, for what is printed and for the page's
// error screen alike.
std::string InTheAppsSources(std::string text, RunState& state) {
  if (text.find("index.windows.bundle:") == std::string::npos || !state.bundle) return text;
  if (!state.source_map_read) {
    state.source_map_read = true;
    state.source_map = ReadSourceMap(*state.bundle, state.bundle_uri_path);
  }
  return state.source_map ? state.source_map->MapStack(text) : text;
}

// WebKit's reply to one script message.
class WebKitReply final : public PageReply {
 public:
  explicit WebKitReply(WebKitScriptMessageReply* reply) : reply_(webkit_script_message_reply_ref(reply)) {}
  WebKitReply(WebKitReply const&) = delete;
  WebKitReply& operator=(WebKitReply const&) = delete;
  ~WebKitReply() override { webkit_script_message_reply_unref(reply_); }
  void Return(JSCValue* answer) override { webkit_script_message_reply_return_value(reply_, answer); }

 private:
  WebKitScriptMessageReply* reply_;
};

gboolean OnScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                         gpointer data) {
  auto* state = static_cast<RunState*>(data);
  return state->channel->Receive(value, std::make_unique<WebKitReply>(reply)) ? TRUE : FALSE;
}

void OnWindowDestroyed(GtkWidget*, gpointer data) {
  auto* state = static_cast<RunState*>(data);
  state->window = nullptr;
  g_main_loop_quit(state->loop);
}

// A session that ends, or a terminal's Ctrl+C, closes the window as the
// user would, so the run ends through the same steps.
gboolean OnTerminationSignal(gpointer data) {
  auto* state = static_cast<RunState*>(data);
  if (state->window) {
    gtk_widget_destroy(state->window);
  } else {
    g_main_loop_quit(state->loop);
  }
  return G_SOURCE_CONTINUE;
}

void ShowWhyNot(WebKitWebView* web_view, RunState& state, std::string const& reason,
                std::string const& detail);

// A page that ran at least this long before its process ended is started
// again; one that ends sooner after starting again is a page that cannot run.
constexpr gint64 kShortestRunBetweenRestartsUs = 30 * G_USEC_PER_SEC;

// The page's web process ended under it: the window would go on showing the
// page's last frame, answering nothing. The application starts again in
// it, as a phone starts a crashed app again when it is opened; the
// modules, the window and its place stay. One that ends again soon after is
// not started a third time: the window says why, as for a start that fails.
void OnWebProcessTerminated(WebKitWebView* web_view, WebKitWebProcessTerminationReason reason,
                            gpointer data) {
  auto* state = static_cast<RunState*>(data);
  // The host itself ends it as the window goes.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || !state->window) return;
  char const* why =
      reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it used too much memory" : "it crashed";
  if (state->start_refused) {
    std::fprintf(stderr, "The page's process ended: %s\n", why);
    return;
  }
  gint64 now = g_get_monotonic_time();
  if (state->restarted_at && now - *state->restarted_at < kShortestRunBetweenRestartsUs) {
    std::fprintf(
        stderr,
        "The page's process ended again: %s. The application is not started a third time.\n", why);
    ShowWhyNot(
        web_view, *state,
        std::string("The application stopped twice in a short time: its page's process ") +
            (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "used too much memory."
                                                                : "crashed."),
        "Start the application again. If it keeps stopping, the messages it printed say more.");
    return;
  }
  state->restarted_at = now;
  std::fprintf(stderr, "The page's process ended: %s. The application starts again.\n", why);
  webkit_web_view_load_uri(web_view, kHostPageUri);
}

// WebKit's own answer to window.close() and to a page's request to close.
void OnWebViewClose(WebKitWebView*, gpointer data) {
  auto* state = static_cast<RunState*>(data);
  if (state->window) CloseWindow(GTK_WINDOW(state->window));
}

void Report(char const* what, std::string_view uri) {
  // An address can be long (a data: URL); the start says enough.
  constexpr size_t kShown = 200;
  std::string shown(uri.substr(0, kShown));
  if (uri.size() > kShown) shown += "…";
  std::fprintf(stderr, "%s: %s\n", what, shown.c_str());
}

// Hands the address to the desktop, or refuses it; either way the page stays.
void LeaveOrRefuse(Navigation verdict, std::string_view uri) {
  if (verdict == Navigation::OpenExternally) {
    try {
      OpenExternally(uri);
    } catch (...) {
      Report("Cannot open outside the application", uri);
    }
  } else {
    Report("Refused to open", uri);
  }
}

gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      std::string_view uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // There is no second window: a new one's address goes where a
      // top-level navigation's would, or nowhere.
      Navigation verdict = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? MainFrameNavigation(uri)
                                                                                 : FrameNavigation(uri);
      if (verdict == Navigation::Load && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
      webkit_policy_decision_ignore(decision);
      if (verdict == Navigation::Load) verdict = Navigation::Refuse;
      LeaveOrRefuse(verdict, uri);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      std::string_view uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      if (IsHostPageUri(uri)) return FALSE;
      // Another file of the app's origin (the bundle, an asset, a missing
      // path) is never the page: the app's page stays.
      if (IsAppOriginUri(uri)) {
        webkit_policy_decision_ignore(decision);
        Report("Refused as the application's page", uri);
        return TRUE;
      }
      // The top-level document would leave the app's origin: its answer is
      // dropped unseen, and the address goes where it belongs.
      webkit_policy_decision_ignore(decision);
      LeaveOrRefuse(MainFrameNavigation(uri), uri);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void OnLoadChanged(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
  auto* state = static_cast<RunState*>(data);
  char const* current = webkit_web_view_get_uri(web_view);
  std::string_view uri = current ? current : "";
  if (event == WEBKIT_LOAD_COMMITTED) {
    state->bridge->SetPageIsApp(IsHostPageUri(uri));
    // A document that no response brought (about:blank, about:srcdoc) took
    // the top level: the policy above never saw it. The app's page comes
    // back at once, as at start.
    if (!IsHostPageUri(uri)) {
      Report("Refused as the application's page", uri);
      webkit_web_view_load_uri(web_view, kHostPageUri);
    }
    state->channel->PageChanged();
  }
}

// A load that was stopped or refused leaves the page as it was, with no
// error page in its place.
gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer) {
  return IsAppOriginUri(uri) ? FALSE : TRUE;
}

// window.open: there is no second window. Its address goes where a
// top-level navigation's would (a link with a target came through the
// policy above already).
GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  std::string_view uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  Navigation verdict = MainFrameNavigation(uri);
  LeaveOrRefuse(verdict == Navigation::Load ? Navigation::Refuse : verdict, uri);
  return nullptr;
}

void Respond(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size, char const* content_type,
             int status = 200, char const* policy = nullptr) {
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream, size));
  webkit_uri_scheme_response_set_content_type(response.get(), content_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", content_type);
  soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
  if (policy) soup_message_headers_replace(headers, "Content-Security-Policy", policy);
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  if (status != 200) webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void RespondWithText(WebKitURISchemeRequest* request, std::string const& text, char const* content_type,
                     int status = 200, char const* policy = nullptr) {
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  Respond(request, stream.get(), static_cast<gint64>(text.size()), content_type, status, policy);
}

// tavrone-app: the host page at its root and the Bundle folder's files; a
// clear 404 for anything else.
void OnAppSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto* state = static_cast<RunState*>(data);
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  std::string_view path = webkit_uri_scheme_request_get_path(request);
  if (IsAppOriginUri(uri)) {
    if (path == "/") {
      RespondWithText(request, state->main_page, "text/html; charset=utf-8");
      return;
    }
    if (path == kSyncCallPath) {
      AnswerSyncCall(request, *state->bridge);
      return;
    }
    if (state->file_drop && state->file_drop->Serve(request, path)) return;
    if (std::optional<PageFiles::File> file = state->page_files->Find(path)) {
      RespondWithBuffer(request, std::move(file->bytes), file->content_type.c_str());
      return;
    }
    // A release bundle's source map lies beside it for the host's own
    // reports; the page, and whatever it shows, never reads it.
    if (state->bundle && !path.ends_with(".map")) {
      if (std::optional<BundleFolder::File> file = state->bundle->Open(path)) {
        std::string content_type(file->content_type);
        GObjectPtr<GInputStream> stream(g_unix_input_stream_new(file->fd, TRUE));
        Respond(request, stream.get(), static_cast<gint64>(file->size), content_type.c_str());
        return;
      }
    }
  }
  RespondWithText(request, "Not found: " + std::string(path) + "\n", "text/plain; charset=utf-8", 404);
}

// The page's content security policy: the one the app's build wrote beside
// its bundle, else the default. It goes into a <meta> element, so it is one
// line of printable text; anything else is refused with a note and the
// default stands.
constexpr char kDefaultContentSecurityPolicy[] =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: https:; font-src 'self' data: https:; media-src 'self' data: blob: https:; "
    "connect-src 'self' https: wss:; frame-src 'self' https: http: data: blob:; worker-src 'self' blob:; "
    "object-src 'none'; base-uri 'self'; form-action 'self'";
constexpr char kPolicyFile[] = "/content-security-policy";
constexpr std::size_t kMaxPolicyBytes = 16 * 1024;

std::string ContentSecurityPolicy(BundleFolder const& bundle, std::string const& folder) {
  std::optional<std::string> read = ReadBundleFile(bundle, kPolicyFile, kMaxPolicyBytes);
  if (!read) return kDefaultContentSecurityPolicy;
  std::string text = std::move(*read);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  bool printable = !text.empty() && text.size() < kMaxPolicyBytes &&
                   std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
  if (!printable) {
    std::fprintf(stderr, "Ignoring %s%s: not one line of printable text; the default policy applies\n",
                 folder.c_str(), kPolicyFile);
    return kDefaultContentSecurityPolicy;
  }
  return text;
}

// The page's storage in the user's own folders, or, when they cannot be
// trusted, in memory for this run: the application still starts, and the
// user is told once why nothing the page keeps will last.
GObjectPtr<WebKitWebsiteDataManager> MakeWebsiteDataManager() {
  try {
    WebDataFolders folders = WebDataFolders::ForCurrentUser();
    return GObjectPtr<WebKitWebsiteDataManager>(
        webkit_website_data_manager_new("base-data-directory", folders.data.c_str(),
                                        "base-cache-directory", folders.cache.c_str(), nullptr));
  } catch (PlatformError const& error) {
    std::fprintf(stderr, "tavrone: %s. The page's storage is kept in memory for this run only.\n",
                 error.message().c_str());
    return GObjectPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new_ephemeral());
  }
}

// The error page in place of the application, which does not start: the
// sentence and, set apart, what it is about (a path, what to do).
void ShowWhyNot(WebKitWebView* web_view, RunState& state, std::string const& reason, std::string const& detail) {
  state.start_refused = true;
  state.main_page = kErrorPage;
  ReplaceFirst(state.main_page, "%REASON%", EscapeMarkup(reason));
  ReplaceFirst(state.main_page, "%PATH%", EscapeMarkup(detail));
  webkit_web_view_load_uri(web_view, kHostPageUri);
}

class Win32App final : public Implements<IReactNativeWin32App> {
 public:
  Win32App()
      : settings_(make<InstanceSettings>()),
        window_(make<AppWindowImpl>()),
        view_options_(make<ViewOptions>()) {}

  com_ptr<IReactNativeHost> ReactNativeHost() override { return make<ReactHost>(settings_); }
  com_ptr<IAppWindow> AppWindow() override { return window_; }
  com_ptr<IReactViewOptions> ReactViewOptions() override { return view_options_; }

  // The run, step by step. Each step's toolkit objects are referenced by the
  // ones that use them (the view holds its context, the window its view),
  // so what a step returns may go when Start() returns.
  void Start() override {
    if (started_) ThrowStatus(status::illegal_method_call, "The application has already started");
    started_ = true;
    // First: it may change the environment, which only one thread may do.
    WebViewTuning tuning;
    JoinTheDesktop();
    // Its trial of bubblewrap runs while the toolkit starts.
    WebSandbox sandbox;
    RunState state;
    StartTheModules(state);
    OpenTheDisplay();
    tuning.DisplayOpened();

    GObjectPtr<WebKitWebContext> context = MakeTheContext(sandbox, state);
    RegisterTheScheme(context.get(), state);
    GObjectPtr<WebKitUserContentManager> content = OpenTheChannel(state);
    WebKitWebView* web_view = BuildTheView(context.get(), content.get(), tuning);
    AttachHandlers(web_view, state);
    // The page loads first: that starts the web process, the longest step
    // before the first frame, which then runs while the window is made.
    LoadThePage(web_view, content.get(), state);
    BuildTheWindow(web_view, state);
    Run(state);
    bool start_failed = state.start_refused || state.bridge->StartFailed();
    Close(state);
    if (start_failed) ThrowStatus(status::fail, "The application could not start");
  }

 private:
  // This thread becomes the UI thread, and the module thread starts making
  // the modules while the toolkit starts; the host's own modules join the
  // application's packages there.
  void StartTheModules(RunState& state) {
    // Work that waits here resumes here, through the main context the loop
    // runs.
    if (CurrentApartment() != Apartment::SingleThreaded) InitializeSingleThreaded();
    com_ptr<IDispatcher> ui_thread = CurrentDispatcher();
    state.properties = make<PropertyBag>();
    state.page_files = make<PageFiles>();
    state.properties->SetObject(PageFiles::kPropertyName, state.page_files);

    state.desktop = make<DesktopServices>();
    state.properties->SetObject(DesktopServices::kPropertyName, state.desktop);
    state.bridge = ScriptBridge::Create(ui_thread, state.properties, settings_->Providers()->Snapshot(),
                                        DesktopHostModules());
  }

  static void OpenTheDisplay() {
    if (gtk_init_check(nullptr, nullptr)) return;
    char const* display = std::getenv("DISPLAY");
    ThrowStatus(status::fail,
                std::string("Cannot open the display ") + (display && *display ? display : "(DISPLAY is not set)"));
  }

  // The web context: the page's storage and the web processes' sandbox.
  static GObjectPtr<WebKitWebContext> MakeTheContext(WebSandbox& sandbox, RunState& state) {
    GObjectPtr<WebKitWebsiteDataManager> data_manager = MakeWebsiteDataManager();
    GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(data_manager.get()));
    state.refusal = sandbox.Apply(context.get());
    return context;
  }

  // The app's own origin, a secure context (what https pages get) with
  // same-origin fetch.
  static void RegisterTheScheme(WebKitWebContext* context, RunState& state) {
    webkit_web_context_register_uri_scheme(context, kAppScheme, OnAppSchemeRequest, &state, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
  }

  // The page channel, which hands the bridge what the page's glue posts (an
  // error's stack mapped to the app's own sources first), and the content
  // manager whose message handler the glue posts to.
  static GObjectPtr<WebKitUserContentManager> OpenTheChannel(RunState& state) {
    state.channel.emplace(PageChannel::Receiver{
        [&bridge = *state.bridge](std::string_view secret) { return bridge.Admits(secret); },
        [&state](ScriptBridge::Message message, ScriptBridge::Reply reply) {
          if (message.kind == "error" || message.kind == "fatal") {
            message.text = InTheAppsSources(std::move(message.text), state);
          }
          state.bridge->Receive(std::move(message), std::move(reply));
        }});
    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    std::string message_signal = std::string("script-message-with-reply-received::") + PageChannel::kHandlerName;
    g_signal_connect(content.get(), message_signal.c_str(), G_CALLBACK(OnScriptMessage), &state);
    webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), PageChannel::kHandlerName,
                                                                           nullptr);
    return content;
  }

  // The page's web view, with a desktop application's manners rather than a
  // web page's (page_manners.h). A floating widget: the window takes it.
  WebKitWebView* BuildTheView(WebKitWebContext* context, WebKitUserContentManager* content, WebViewTuning& tuning) {
    bool developer_support = settings_->UseDeveloperSupport();
    GObjectPtr<WebKitSettings> web_settings(webkit_settings_new_with_settings(
        "enable-developer-extras", developer_support ? TRUE : FALSE,
        "enable-write-console-messages-to-stdout", FALSE,
        "allow-file-access-from-file-urls", FALSE,
        "allow-universal-access-from-file-urls", FALSE,
        "javascript-can-open-windows-automatically", FALSE, nullptr));
    tuning.Apply(context, web_settings.get());
    AddPageManners(content);
    auto* web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,
                                                  "web-context", context,
                                                  "user-content-manager", content,
                                                  "settings", web_settings.get(), nullptr));
    UseDesktopContextMenu(web_view, developer_support);
    return web_view;
  }

  // The navigation policy, the view's life, and the bridge's way into the
  // page.
  static void AttachHandlers(WebKitWebView* web_view, RunState& state) {
    g_signal_connect(web_view, "close", G_CALLBACK(OnWebViewClose), &state);
    g_signal_connect(web_view, "decide-policy", G_CALLBACK(OnDecidePolicy), nullptr);
    g_signal_connect(web_view, "load-changed", G_CALLBACK(OnLoadChanged), &state);
    g_signal_connect(web_view, "load-failed", G_CALLBACK(OnLoadFailed), nullptr);
    g_signal_connect(web_view, "create", G_CALLBACK(OnCreate), nullptr);
    g_signal_connect(web_view, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated),
                     &state);
    state.file_drop.emplace(web_view);

    state.bridge->AttachPage(ScriptBridge::Page{
        [web_view, &state](std::string const& emitter, std::string const& event, nlohmann::json const& args) {
          // The window takes the view with it, and an event posted before
          // it went may still be dispatched in the loop's last round.
          if (!state.window) return;
          std::string text = PageChannel::EventArguments(args);
          GVariantDict arguments;
          g_variant_dict_init(&arguments, nullptr);
          g_variant_dict_insert(&arguments, "emitter", "s", emitter.c_str());
          g_variant_dict_insert(&arguments, "event", "s", event.c_str());
          g_variant_dict_insert_value(&arguments, "args", g_variant_new_take_string(g_strndup(text.data(), text.size())));
          webkit_web_view_call_async_javascript_function(web_view, PageChannel::kEmitFunction, -1,
                                                         g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
                                                         nullptr, nullptr);
        },
        [&state] {
          // Closes as the user would; the window goes once this call is over.
          if (state.window) CloseWindow(GTK_WINDOW(state.window));
        }});
  }

  // The host page with the glue and the bundle, or the page that says why
  // the application cannot start.
  void LoadThePage(WebKitWebView* web_view, WebKitUserContentManager* content, RunState& state) {
    if (state.refusal) {
      ShowWhyNot(web_view, state, "Web content cannot run in its sandbox: " + state.refusal->reason + ".",
                 state.refusal->remedy + " To start without the sandbox at your own risk: " + kWebSandboxVariable +
                     "=off");
      return;
    }
    std::u16string root = settings_->BundleRootPath();
    std::string path = BundleFilePath(root, settings_->JavaScriptBundleFile());

    std::string reason = path.starts_with('/') ? WhyUnreadable(path) : "not an absolute path";
    if (reason.empty()) {
      try {
        state.bundle = std::make_unique<BundleFolder>(BundleFolderPath(root));
      } catch (PlatformError const& error) {
        reason = error.message();
      }
    }
    if (!reason.empty()) {
      std::fprintf(stderr, "Cannot load the script bundle %s: %s\n", path.c_str(), reason.c_str());
      ShowWhyNot(web_view, state, "Cannot load the script bundle: " + reason + ".", path);
      return;
    }

    nlohmann::json config = state.channel->GlueSettings();
    config["modules"] = state.bridge->ModuleTable();
    config["componentName"] = Utf16ToUtf8(view_options_->ComponentName());
    config["secret"] = state.bridge->Secret();
    config["bundleId"] = kBundleElementId;
    std::string script = kBridgeScript;
    ReplaceFirst(script, kConfigPlaceholder,
                 config.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    // The host page alone, never a frame, never a page elsewhere.
    char const* const allowed[] = {kHostPageUri, nullptr};
    WebKitUserScript* user_script = webkit_user_script_new(
        script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        allowed, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);

    // The bundle by its name relative to the page, which sits at the root of
    // the Bundle folder's origin.
    std::string bundle_name = path.substr(BundleFolderPath(root).size());
    GCharPtr bundle_url(g_uri_escape_string(bundle_name.c_str(), "/", FALSE));
    state.bundle_uri_path = std::string(bundle_name.starts_with('/') ? "" : "/") + bundle_url.get();
    state.main_page = kHostPage;
    ReplaceFirst(state.main_page, "%POLICY%", EscapeMarkup(ContentSecurityPolicy(*state.bundle, BundleFolderPath(root))));
    ReplaceFirst(state.main_page, "%BUNDLE_ID%", kBundleElementId);
    ReplaceFirst(state.main_page, "%BUNDLE_URL%", EscapeMarkup(bundle_url.get()));
    webkit_web_view_load_uri(web_view, kHostPageUri);
  }

  // The top-level window around the view, with its manners and the
  // desktop's services (and a developer build's bundle reloader), shown once
  // the page has something to show.
  void BuildTheWindow(WebKitWebView* web_view, RunState& state) {
    state.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    window_->Attach(GTK_WINDOW(state.window));
    state.manners.emplace(GTK_WINDOW(state.window), WindowStateFile::ForCurrentUser());
    // The application icon lies beside the executable, in the build and when
    // installed; without it the window keeps the toolkit's default icon.
    gtk_window_set_icon_from_file(GTK_WINDOW(state.window),
                                  (ExecutableDirectory() + "/tavrone.png").c_str(), nullptr);
    g_signal_connect(state.window, "destroy", G_CALLBACK(OnWindowDestroyed), &state);

    // The page fills an overlay, over which react-native-webview's package
    // places each WebView's own web view (the window's child is the overlay,
    // the overlay's main child the page).
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(web_view));
    gtk_container_add(GTK_CONTAINER(state.window), overlay);

    ReactCoreInjection::SetTopLevelWindowId(ReactPropertyBag(state.properties),
                                            reinterpret_cast<std::uintptr_t>(state.window));

    state.desktop->Attach(GTK_WINDOW(state.window), web_view, state.bridge->Context());
    if (settings_->UseDeveloperSupport()) {
      state.reloader = std::make_unique<BundleReloader>(
          web_view, BundleFilePath(settings_->BundleRootPath(), settings_->JavaScriptBundleFile()),
          kAppOrigin + state.bundle_uri_path);
    }
    KeepTabInThePage(GTK_WINDOW(state.window), web_view);
    state.first_frame.emplace(GTK_WINDOW(state.window), web_view, platform::LaunchToken());
  }

  // Until the window closes, or the session or a terminal's Ctrl+C ends the
  // run.
  static void Run(RunState& state) {
    guint const signals[] = {g_unix_signal_add(SIGTERM, OnTerminationSignal, &state),
                             g_unix_signal_add(SIGINT, OnTerminationSignal, &state)};
    g_main_loop_run(state.loop);
    for (guint source : signals) g_source_remove(source);
  }

  // The page's hooks go before the page, the modules before the window.
  void Close(RunState& state) {
    state.reloader.reset();
    state.desktop->Detach();
    state.bridge->Shutdown();
    window_->Attach(nullptr);
    if (state.window) gtk_widget_destroy(state.window);
  }

  com_ptr<InstanceSettings> settings_;
  com_ptr<AppWindowImpl> window_;
  com_ptr<ViewOptions> view_options_;
  bool started_ = false;
};

class AppBuilder final : public Implements<IReactNativeAppBuilder> {
 public:
  com_ptr<IReactNativeWin32App> Build() override { return make<Win32App>(); }
};

}  // namespace
}  // namespace platform::react

extern "C" __attribute__((visibility("default"))) platform::hresult DllGetActivationFactory(
    char16_t const* class_name, platform::IActivationFactory** factory) noexcept {
  using namespace platform;
  try {
    *factory = nullptr;
    if (class_name && std::u16string_view(class_name) == react::kReactNativeAppBuilderClass) {
      *factory = make<DefaultActivationFactory<react::AppBuilder>>().detach();
      return status::ok;
    }
    return status::class_not_registered;
  } catch (...) {
    return StatusFromCurrentException();
  }
}

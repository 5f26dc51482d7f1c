// The React host on GTK 3 and WebKitGTK: one top-level window holding one web
// view, in which the application's bundle runs (JavaScriptCore) and renders
// through the DOM.
//
// Start() runs on the thread that calls it, which becomes the UI thread: the
// window, the web view and every toolkit call live there, and the loop runs
// the thread's GLib main context, the same one the UI dispatcher posts to.
// The page is the library's own (host_page.html), loaded with the bundle
// folder as its base so the bundle and anything it names by relative file
// URL load from there; the bridge script (bridge.js) is injected before any
// of the page's scripts run.
//
// The web view keeps no data of its own on disk (an ephemeral web context):
// the application's data folder belongs to the application's modules, and a
// script host with no reload path has nothing to cache across runs.
//
// The top-level window id recorded for ReactCoreInjection is the address of
// the GtkWindow: unique in the process while the window lives. A user of the
// id looks the window up among gtk_window_list_toplevels() rather than
// trusting the number.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/core/activation.h"
#include "platform/core/text.h"
#include "platform/react/bundle_path.h"
#include "platform/react/embedded_page.h"
#include "platform/react/host_interfaces.h"
#include "platform/react/instance_settings.h"
#include "platform/react/property_bag.h"
#include "platform/react/react_context.h"
#include "platform/react/script_bridge.h"
#include "platform/react/web_view_tuning.h"

namespace platform::react {
namespace {

constexpr char kMessageHandler[] = "tavrone";
constexpr char kConfigPlaceholder[] = "__TAVRONE_CONFIG__";

template <class T>
struct GObjectDeleter {
  void operator()(T* object) const noexcept {
    if (object) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

struct GFreeDeleter {
  void operator()(void* memory) const noexcept { g_free(memory); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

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

  if (g_getenv("GTK_USE_PORTAL")) return;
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
  g_setenv("GTK_USE_PORTAL", "1", TRUE);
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

std::string FileUri(std::string const& path) {
  GError* error = nullptr;
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, &error));
  if (!uri) {
    std::string message = error ? error->message : "not an absolute path";
    g_clear_error(&error);
    ThrowStatus(status::invalid_argument, message);
  }
  return uri.get();
}

// Empty when the file can be read, else why not (strerror's text).
std::string WhyUnreadable(std::string const& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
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

  // UI thread: the live window from now on (nullptr once it has gone).
  void Attach(GtkWindow* window) {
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

// What the toolkit's callbacks need while the loop runs; lives on Start()'s
// stack.
struct RunState {
  GMainLoop* loop = nullptr;
  GtkWidget* window = nullptr;
  ScriptBridge* bridge = nullptr;
};

void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* state = static_cast<RunState*>(data);
  try {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    GCharPtr text(jsc_value_to_string(value));
    state->bridge->Receive(text.get());
  } catch (...) {
    // A toolkit callback has nobody to hand a failure to.
    std::fprintf(stderr, "A message from the script was dropped: %s\n",
                 MessageFromCurrentException().c_str());
  }
}

void OnWindowDestroyed(GtkWidget*, gpointer data) {
  auto* state = static_cast<RunState*>(data);
  state->window = nullptr;
  g_main_loop_quit(state->loop);
}

void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  std::fprintf(stderr, "The page's process ended: %s\n",
               reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it used too much memory"
                                                                  : "it crashed");
}

// WebKit's own answer to window.close() and to a page's request to close.
void OnWebViewClose(WebKitWebView*, gpointer data) {
  auto* state = static_cast<RunState*>(data);
  if (state->window) gtk_window_close(GTK_WINDOW(state->window));
}

// The default menu offers Reload and navigation, which the host has no path
// for.
gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return TRUE;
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

  void Start() override {
    if (started_) ThrowStatus(status::illegal_method_call, "The application has already started");
    started_ = true;
    // First: it may change the environment, which only one thread may do.
    WebViewTuning tuning;
    JoinTheDesktop();

    // This thread is the UI thread from now on: work that waits here resumes
    // here, through the main context the loop below runs.
    if (CurrentApartment() != Apartment::SingleThreaded) InitializeSingleThreaded();
    com_ptr<IDispatcher> ui_thread = CurrentDispatcher();
    auto properties = make<PropertyBag>();

    // The module thread makes the modules while the toolkit starts.
    std::shared_ptr<ScriptBridge> bridge =
        ScriptBridge::Create(ui_thread, properties, settings_->Providers()->Snapshot());

    if (!gtk_init_check(nullptr, nullptr)) {
      char const* display = std::getenv("DISPLAY");
      ThrowStatus(status::fail, std::string("Cannot open the display ") +
                                    (display && *display ? display : "(DISPLAY is not set)"));
    }
    tuning.DisplayOpened();

    RunState state;
    state.loop = g_main_loop_new(nullptr, FALSE);
    state.bridge = bridge.get();

    GObjectPtr<WebKitWebContext> context(webkit_web_context_new_ephemeral());
    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    g_signal_connect(content.get(), "script-message-received::tavrone", G_CALLBACK(OnScriptMessage),
                     &state);
    webkit_user_content_manager_register_script_message_handler(content.get(), kMessageHandler);

    bool developer_support = settings_->UseDeveloperSupport();
    GObjectPtr<WebKitSettings> web_settings(webkit_settings_new_with_settings(
        "enable-developer-extras", developer_support ? TRUE : FALSE,
        "enable-write-console-messages-to-stdout", FALSE,
        "allow-file-access-from-file-urls", TRUE, nullptr));
    tuning.Apply(context.get(), web_settings.get());

    GtkWidget* web_view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW,
                                                  "web-context", context.get(),
                                                  "user-content-manager", content.get(),
                                                  "settings", web_settings.get(), nullptr));
    g_signal_connect(web_view, "close", G_CALLBACK(OnWebViewClose), &state);
    g_signal_connect(web_view, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), nullptr);
    if (!developer_support) g_signal_connect(web_view, "context-menu", G_CALLBACK(OnContextMenu), nullptr);

    bridge->AttachPage(ScriptBridge::Page{
        [web_view](std::string const& script) {
          webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(web_view), script.data(),
                                              static_cast<gssize>(script.size()), nullptr, nullptr,
                                              nullptr, nullptr, nullptr);
        },
        [&state] {
          // Closes as the user would; the window goes once this call is over.
          if (state.window) gtk_window_close(GTK_WINDOW(state.window));
        }});

    // The page loads first: that starts the web process, the longest step
    // before the first frame, which then runs while the window is made.
    LoadPage(WEBKIT_WEB_VIEW(web_view), content.get(), *bridge);

    state.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    window_->Attach(GTK_WINDOW(state.window));
    // The application icon lies beside the executable, in the build and when
    // installed; without it the window keeps the toolkit's default icon.
    gtk_window_set_icon_from_file(GTK_WINDOW(state.window),
                                  (ExecutableDirectory() + "/tavrone.png").c_str(), nullptr);
    g_signal_connect(state.window, "destroy", G_CALLBACK(OnWindowDestroyed), &state);

    gtk_container_add(GTK_CONTAINER(state.window), web_view);

    ReactCoreInjection::SetTopLevelWindowId(ReactPropertyBag(properties),
                                            reinterpret_cast<std::uintptr_t>(state.window));

    gtk_widget_show_all(state.window);

    g_main_loop_run(state.loop);

    bridge->Shutdown();
    window_->Attach(nullptr);
    if (state.window) gtk_widget_destroy(state.window);
    g_main_loop_unref(state.loop);
  }

 private:
  void LoadPage(WebKitWebView* web_view, WebKitUserContentManager* content, ScriptBridge& bridge) {
    std::u16string root = settings_->BundleRootPath();
    std::string path = BundleFilePath(root, settings_->JavaScriptBundleFile());

    std::string reason = path.starts_with('/') ? WhyUnreadable(path) : "not an absolute path";
    if (!reason.empty()) {
      std::fprintf(stderr, "Cannot load the script bundle %s: %s\n", path.c_str(), reason.c_str());
      std::string page = kErrorPage;
      ReplaceFirst(page, "%REASON%", EscapeMarkup("Cannot load the script bundle: " + reason + "."));
      ReplaceFirst(page, "%PATH%", EscapeMarkup(path));
      webkit_web_view_load_html(web_view, page.c_str(), nullptr);
      return;
    }

    nlohmann::json config{{"modules", bridge.ModuleTable()},
                          {"componentName", Utf16ToUtf8(view_options_->ComponentName())}};
    std::string script = kBridgeScript;
    ReplaceFirst(script, kConfigPlaceholder,
                 config.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    WebKitUserScript* user_script = webkit_user_script_new(
        script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);

    std::string page = kHostPage;
    ReplaceFirst(page, "%BUNDLE_URL%", EscapeMarkup(FileUri(path)));
    webkit_web_view_load_html(web_view, page.c_str(), FileUri(BundleFolderPath(root)).c_str());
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

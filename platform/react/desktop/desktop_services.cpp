#include "platform/react/desktop/desktop_services.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>

#include "modules/registry/js_value.h"
#include "platform/core/thread_checks.h"
#include "platform/react/desktop/alert_dialog.h"
#include "platform/react/desktop/color_scheme.h"

namespace platform::react {

using tavrone::JSValue;

namespace {

constexpr char16_t kEmitter[] = u"RCTDeviceEventEmitter";
// The mouse's "back" button as X numbers it.
constexpr guint kBackButton = 8;

}  // namespace

struct DesktopServices::Ui {
  GtkWindow* window = nullptr;
  WebKitWebView* web_view = nullptr;
  com_ptr<IReactContext> context;
  std::unique_ptr<ColorSchemeWatcher> scheme;
  gulong focus_handler = 0;
  gulong button_handler = 0;
  gulong release_handler = 0;
  GtkClipboard* clipboard = nullptr;
  gulong clipboard_handler = 0;

  // An event with one argument, or none.
  void Emit(std::u16string_view event, std::optional<JSValue> argument) const {
    if (!context) return;
    context->EmitJSEvent(kEmitter, event,
                         MakeDelegate<IJSValueWriterPtr const&>([argument](IJSValueWriterPtr const& writer) {
                           if (argument) tavrone::WriteValue(*writer, *argument);
                         }));
  }

  static void OnActive(GObject* window, GParamSpec*, gpointer data) {
    static_cast<Ui*>(data)->Emit(u"appStateFocusChange", JSValue(gtk_window_is_active(GTK_WINDOW(window)) == TRUE));
  }

  // Another program (or the shell) took the desktop clipboard; what it
  // holds is for the page to ask.
  static void OnClipboardOwner(GtkClipboard*, GdkEventOwnerChange*, gpointer data) {
    static_cast<Ui*>(data)->Emit(u"clipboardChanged", std::nullopt);
  }

  // The back button is the host's alone: neither its press nor its release
  // reaches the page, whose touch emulation would see half a gesture.
  static gboolean OnButton(GtkWidget*, GdkEventButton* event, gpointer data) {
    if (event->button != kBackButton) return FALSE;
    if (event->type == GDK_BUTTON_PRESS) static_cast<Ui*>(data)->Emit(u"hardwareBackPress", std::nullopt);
    return TRUE;
  }
};

DesktopServices::DesktopServices() : ui_(std::make_unique<Ui>()) { TAVRONE_CHECK_ON_UI_THREAD(); }

DesktopServices::~DesktopServices() = default;

com_ptr<DesktopServices> DesktopServices::From(ReactPropertyBag const& properties) {
  if (!properties) return nullptr;
  com_ptr<IInspectable> object = properties.Handle()->GetObject(kPropertyName);
  return object ? object.try_as<DesktopServices>() : nullptr;
}

void DesktopServices::Attach(GtkWindow* window, WebKitWebView* web_view, com_ptr<IReactContext> context) {
  TAVRONE_CHECK_ON_UI_THREAD();
  Ui& ui = *ui_;
  ui.window = window;
  ui.web_view = web_view;
  // Closing the window destroys it and the view before the run loop returns
  // and Detach runs; the weak pointers are cleared then, so Detach leaves
  // alone what is already gone.
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&ui.window));
  g_object_add_weak_pointer(G_OBJECT(web_view), reinterpret_cast<gpointer*>(&ui.web_view));
  ui.context = std::move(context);
  ui.focus_handler = g_signal_connect(window, "notify::is-active", G_CALLBACK(Ui::OnActive), &ui);
  ui.button_handler = g_signal_connect(web_view, "button-press-event", G_CALLBACK(Ui::OnButton), &ui);
  ui.release_handler = g_signal_connect(web_view, "button-release-event", G_CALLBACK(Ui::OnButton), &ui);
  ConnectScriptDialogs(web_view, window);
  ui.clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  ui.clipboard_handler = g_signal_connect(ui.clipboard, "owner-change", G_CALLBACK(Ui::OnClipboardOwner), &ui);
  ui.scheme = std::make_unique<ColorSchemeWatcher>([&ui](std::string const& scheme) {
    ui.Emit(u"appearanceChanged", JSValue(JSValue::Object{{"colorScheme", scheme}}));
  });
}

void DesktopServices::Detach() {
  TAVRONE_CHECK_ON_UI_THREAD();
  Ui& ui = *ui_;
  if (ui.window) {
    if (ui.focus_handler) g_signal_handler_disconnect(ui.window, ui.focus_handler);
    g_object_remove_weak_pointer(G_OBJECT(ui.window), reinterpret_cast<gpointer*>(&ui.window));
  }
  if (ui.web_view) {
    if (ui.button_handler) g_signal_handler_disconnect(ui.web_view, ui.button_handler);
    if (ui.release_handler) g_signal_handler_disconnect(ui.web_view, ui.release_handler);
    g_object_remove_weak_pointer(G_OBJECT(ui.web_view), reinterpret_cast<gpointer*>(&ui.web_view));
  }
  // The clipboard is the display's and outlives the window.
  if (ui.clipboard_handler) g_signal_handler_disconnect(ui.clipboard, ui.clipboard_handler);
  ui.clipboard_handler = 0;
  ui.clipboard = nullptr;
  ui.focus_handler = ui.button_handler = ui.release_handler = 0;
  ui.scheme.reset();
  ui.context = nullptr;
  ui.window = nullptr;
  ui.web_view = nullptr;
}

GtkWindow* DesktopServices::Window() const {
  TAVRONE_CHECK_ON_UI_THREAD();
  return ui_->window;
}

std::string DesktopServices::ColorScheme() const {
  TAVRONE_CHECK_ON_UI_THREAD();
  return ui_->scheme ? ui_->scheme->Current() : "light";
}

}  // namespace platform::react

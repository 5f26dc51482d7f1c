#include "platform/react/desktop/desktop_services.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/core/text.h"
#include "platform/react/desktop/alert_dialog.h"
#include "platform/react/desktop/color_scheme.h"
#include "platform/react/external_uri.h"

namespace platform::react {

using nlohmann::json;

namespace {

constexpr char16_t kEmitter[] = u"RCTDeviceEventEmitter";
// The mouse's "back" button as X numbers it.
constexpr guint kBackButton = 8;

json ReadJson(IJSValueReader& reader) {
  switch (reader.ValueType()) {
    case JSValueType::Object: {
      json object = json::object();
      std::u16string name;
      while (reader.GetNextObjectProperty(name)) object[Utf16ToUtf8(name)] = ReadJson(reader);
      return object;
    }
    case JSValueType::Array: {
      json array = json::array();
      while (reader.GetNextArrayItem()) array.push_back(ReadJson(reader));
      return array;
    }
    case JSValueType::String:
      return Utf16ToUtf8(reader.GetString());
    case JSValueType::Boolean:
      return reader.GetBoolean();
    case JSValueType::Int64:
      return reader.GetInt64();
    case JSValueType::Double:
      return reader.GetDouble();
    default:
      return nullptr;
  }
}

void WriteJson(IJSValueWriter& writer, json const& value) {
  switch (value.type()) {
    case json::value_t::object:
      writer.WriteObjectBegin();
      for (auto const& [key, item] : value.items()) {
        writer.WritePropertyName(Utf8ToUtf16(key));
        WriteJson(writer, item);
      }
      writer.WriteObjectEnd();
      break;
    case json::value_t::array:
      writer.WriteArrayBegin();
      for (auto const& item : value) WriteJson(writer, item);
      writer.WriteArrayEnd();
      break;
    case json::value_t::string:
      writer.WriteString(Utf8ToUtf16(value.get_ref<std::string const&>()));
      break;
    case json::value_t::boolean:
      writer.WriteBoolean(value.get<bool>());
      break;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      writer.WriteInt64(value.get<std::int64_t>());
      break;
    case json::value_t::number_float:
      writer.WriteDouble(value.get<double>());
      break;
    default:
      writer.WriteNull();
  }
}

// Settles one script call; may be used from any thread, once.
class Reply {
 public:
  Reply(IJSValueWriterPtr writer, MethodResultCallback resolve, MethodResultCallback reject)
      : writer_(std::move(writer)), resolve_(std::move(resolve)), reject_(std::move(reject)) {}

  void Resolve(json const& value) const { Settle(resolve_, value); }
  void Reject(std::string const& message) const {
    Settle(reject_, json{{"code", "EUNSPECIFIED"}, {"message", message}, {"userInfo", nullptr}});
  }

 private:
  void Settle(MethodResultCallback const& callback, json const& value) const {
    writer_->WriteArrayBegin();
    WriteJson(*writer_, value);
    writer_->WriteArrayEnd();
    callback->Invoke(writer_);
  }

  IJSValueWriterPtr writer_;
  MethodResultCallback resolve_, reject_;
};

using Method = std::function<void(json const& args, Reply reply)>;

MethodDelegate MakeMethod(Method body) {
  return MakeDelegate<IJSValueReaderPtr const&, IJSValueWriterPtr const&, MethodResultCallback const&,
                      MethodResultCallback const&>(
      [body = std::move(body)](IJSValueReaderPtr const& reader, IJSValueWriterPtr const& writer,
                               MethodResultCallback const& resolve, MethodResultCallback const& reject) {
        json args = reader ? ReadJson(*reader) : json::array();
        if (!args.is_array()) args = json::array();
        body(args, Reply(writer, resolve, reject));
      });
}

std::string StringArgument(json const& args, size_t index) {
  if (index < args.size() && args[index].is_string()) return args[index].get<std::string>();
  ThrowStatus(status::invalid_argument, "Expected a string as argument " + std::to_string(index + 1));
}

AlertRequest AlertFromConfig(json const& config) {
  AlertRequest request;
  if (!config.is_object()) return request;
  request.title = config.value("title", "");
  request.message = config.value("message", "");
  request.cancelable = config.value("cancelable", false);
  if (auto buttons = config.find("buttons"); buttons != config.end() && buttons->is_array()) {
    for (auto const& button : *buttons) {
      if (!button.is_object()) continue;
      request.buttons.push_back({button.value("text", "OK"), button.value("style", "default")});
      // React Native shows at most three.
      if (request.buttons.size() == 3) break;
    }
  }
  if (request.buttons.empty()) request.buttons.push_back({"OK", "default"});
  return request;
}

class ModuleInstance final : public Implements<IReactNonAbiValue> {
 public:
  void* GetPtr() const noexcept override { return nullptr; }
};

struct ModuleSpec {
  std::u16string name;
  std::vector<std::pair<std::u16string, Method>> methods;
};

class DesktopPackage final : public Implements<IReactPackageProvider> {
 public:
  explicit DesktopPackage(std::vector<ModuleSpec> modules) : modules_(std::move(modules)) {}

  hresult CreatePackage(com_ptr<IReactPackageBuilder> const& builder) noexcept override {
    try {
      for (ModuleSpec const& module : modules_) {
        auto methods = module.methods;
        builder->AddTurboModule(
            module.name, MakeDelegate<IReactModuleBuilderPtr const&, com_ptr<IInspectable>&>(
                             [methods](IReactModuleBuilderPtr const& module_builder, com_ptr<IInspectable>& instance) {
                               for (auto const& [name, body] : methods) {
                                 module_builder->AddMethod(name, MethodReturnType::Promise, MakeMethod(body));
                               }
                               instance = make<ModuleInstance>();
                             }));
      }
      return status::ok;
    } catch (...) {
      return StatusFromCurrentException();
    }
  }

 private:
  std::vector<ModuleSpec> modules_;
};

}  // namespace

struct DesktopServices::Ui {
  GtkWindow* window = nullptr;
  WebKitWebView* web_view = nullptr;
  com_ptr<IReactContext> context;
  std::unique_ptr<ColorSchemeWatcher> scheme;
  gulong focus_handler = 0;
  gulong button_handler = 0;
  gulong release_handler = 0;

  void Emit(std::u16string_view event, json const& argument) const {
    if (!context) return;
    context->EmitJSEvent(kEmitter, event,
                         MakeDelegate<IJSValueWriterPtr const&>([argument](IJSValueWriterPtr const& writer) {
                           if (!argument.is_discarded()) WriteJson(*writer, argument);
                         }));
  }

  static void OnActive(GObject* window, GParamSpec*, gpointer data) {
    static_cast<Ui*>(data)->Emit(u"appStateFocusChange", json(gtk_window_is_active(GTK_WINDOW(window)) == TRUE));
  }

  // The back button is the host's alone: neither its press nor its release
  // reaches the page, whose touch emulation would see half a gesture.
  static gboolean OnButton(GtkWidget*, GdkEventButton* event, gpointer data) {
    if (event->button != kBackButton) return FALSE;
    if (event->type == GDK_BUTTON_PRESS) static_cast<Ui*>(data)->Emit(u"hardwareBackPress", json(json::value_t::discarded));
    return TRUE;
  }
};

std::shared_ptr<DesktopServices> DesktopServices::Create(com_ptr<IDispatcher> ui_thread) {
  return std::shared_ptr<DesktopServices>(new DesktopServices(std::move(ui_thread)));
}

DesktopServices::DesktopServices(com_ptr<IDispatcher> ui_thread)
    : ui_thread_(std::move(ui_thread)), ui_(std::make_unique<Ui>()) {}

DesktopServices::~DesktopServices() = default;

com_ptr<IReactPackageProvider> DesktopServices::PackageProvider() {
  std::weak_ptr<DesktopServices> weak = weak_from_this();
  com_ptr<IDispatcher> ui_thread = ui_thread_;
  // Runs `work` with the UI state on the UI thread; once the services are
  // gone the call still settles.
  auto on_ui = [weak, ui_thread](Reply reply, std::function<void(Ui&, Reply const&)> work) {
    bool posted = ui_thread->Post([weak, reply, work = std::move(work)] {
      auto self = weak.lock();
      if (!self || !self->ui_->window) {
        reply.Reject("The app window has closed");
        return;
      }
      try {
        work(*self->ui_, reply);
      } catch (...) {
        reply.Reject(MessageFromCurrentException());
      }
    });
    if (!posted) reply.Reject("The app window has closed");
  };

  std::vector<ModuleSpec> modules;
  modules.push_back({u"AlertManager",
                     {{u"showAlert", [on_ui](json const& args, Reply reply) {
                         AlertRequest request = AlertFromConfig(args.empty() ? json() : args[0]);
                         on_ui(reply, [request](Ui& ui, Reply const& reply) {
                           ShowAlert(ui.window, request, [reply](AlertAnswer answer) {
                             reply.Resolve(answer.dismissed
                                               ? json{{"action", "dismissed"}}
                                               : json{{"action", "buttonClicked"}, {"index", answer.button}});
                           });
                         });
                       }}}});
  modules.push_back({u"LinkingManager",
                     {{u"openURL",
                       [](json const& args, Reply reply) {
                         std::string url = StringArgument(args, 0);
                         try {
                           OpenExternally(url, [reply](hresult code, std::string const& message) {
                             if (!Failed(code)) reply.Resolve(true);
                             else reply.Reject(message.empty() ? MessageForStatus(code) : message);
                           });
                         } catch (...) {
                           reply.Reject(MessageFromCurrentException());
                         }
                       }},
                      {u"canOpenURL", [](json const& args, Reply reply) {
                         reply.Resolve(IsExternalUri(StringArgument(args, 0)));
                       }}}});
  modules.push_back({u"Clipboard",
                     {{u"getString",
                       [on_ui](json const&, Reply reply) {
                         on_ui(reply, [](Ui&, Reply const& reply) {
                           gtk_clipboard_request_text(
                               gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
                               [](GtkClipboard*, char const* text, gpointer data) {
                                 std::unique_ptr<Reply> owned(static_cast<Reply*>(data));
                                 owned->Resolve(text ? text : "");
                               },
                               new Reply(reply));
                         });
                       }},
                      {u"setString", [on_ui](json const& args, Reply reply) {
                         std::string text = StringArgument(args, 0);
                         on_ui(reply, [text](Ui&, Reply const& reply) {
                           gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(),
                                                  static_cast<gint>(text.size()));
                           reply.Resolve(nullptr);
                         });
                       }}}});
  modules.push_back({u"Appearance",
                     {{u"getColorScheme", [on_ui](json const&, Reply reply) {
                         on_ui(reply, [](Ui& ui, Reply const& reply) {
                           reply.Resolve(ui.scheme ? ui.scheme->Current() : "light");
                         });
                       }}}});
  return make<DesktopPackage>(std::move(modules));
}

void DesktopServices::Attach(GtkWindow* window, WebKitWebView* web_view, com_ptr<IReactContext> context) {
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
  ui.scheme = std::make_unique<ColorSchemeWatcher>(
      [&ui](std::string const& scheme) { ui.Emit(u"appearanceChanged", json{{"colorScheme", scheme}}); });
}

void DesktopServices::Detach() {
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
  ui.focus_handler = ui.button_handler = ui.release_handler = 0;
  ui.scheme.reset();
  ui.context = nullptr;
  ui.window = nullptr;
  ui.web_view = nullptr;
}

}  // namespace platform::react

// The react-native-webview package's native half: the module "RNCWebView",
// through which the script half (js/native/webview.js) makes, places and
// drives one web view of its own for each mounted WebView.
//
//   hello(page)                        a page starts using the module
//   create(page, id, props)            a new view for the component numbered id
//   update(page, id, props)            new props (a new source loads)
//   place(page, id, placement)         where the component is and what of it shows
//   command(page, id, name, argument)  a ref method: goBack, reload, postMessage, …
//   answer(page, id, lock, verdict)    the app's answer to a "shouldStart" event
//   destroy(page, id)                  the component unmounted
//
// Each view's events reach the script as "webViewEvent" through
// RCTDeviceEventEmitter, with {page, id, type, nativeEvent}.
//
// Pages. The module outlives the app's page: a reload (a developer build's
// new bundle, the app's own location.reload()) brings a new document that
// numbers its components from 1 again, while calls of the old one may still
// be on their way here: a call reaches the views only after a hop through
// the module thread, and the new document's commit can overtake it there. So
// every call names its page (a random key the script half makes once per
// document), and only the newest page is heard: a commit ends the page that
// was heard, and so does a call from a page not heard before, which can only
// come from a newer one (each page's calls arrive in order, and after those
// of the pages before it). Calls of a page that has ended are dropped. Its
// views go at once, and the page filters out what they emitted before they
// went. A page whose very first call was still on its way when it ended is
// not known to have ended: what it makes lives until the next page's first
// call (the script half says hello as soon as it loads).
//
// The views are children of the overlay the host puts the page in (the top
// level window's child), each laid over the page where the component is;
// every toolkit call runs on the UI thread.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "platform/core/activation.h"
#include "platform/core/text.h"
#include "platform/react/module_interfaces.h"
#include "platform/react/react_context.h"
#include "platform/react_native_webview/content_view.h"

namespace platform::react::webview {
namespace {

using nlohmann::json;

constexpr char16_t kPackageProviderClass[] = u"ReactNativeWebView.ReactPackageProvider";
constexpr char16_t kModuleName[] = u"RNCWebView";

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
      if (auto* utf8 = dynamic_cast<IJSValueReaderUtf8*>(&reader)) return utf8->GetStringUtf8();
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
      if (auto* utf8 = dynamic_cast<IJSValueWriterUtf8*>(&writer)) {
        utf8->WriteStringUtf8(value.get<std::string>());
      } else {
        writer.WriteString(Utf8ToUtf16(value.get_ref<std::string const&>()));
      }
      break;
    case json::value_t::boolean:
      writer.WriteBoolean(value.get<bool>());
      break;
    case json::value_t::number_integer:
      writer.WriteInt64(value.get<std::int64_t>());
      break;
    case json::value_t::number_unsigned:
      writer.WriteInt64(static_cast<std::int64_t>(value.get<std::uint64_t>()));
      break;
    case json::value_t::number_float:
      writer.WriteDouble(value.get<double>());
      break;
    default:
      writer.WriteNull();
  }
}

// The views of one script instance, for its newest page. Lives on the UI
// thread.
class Views {
 public:
  explicit Views(ReactContext context) : context_(std::move(context)) {}
  Views(Views const&) = delete;
  Views& operator=(Views const&) = delete;
  ~Views() {
    views_.clear();
    if (overlay_) {
      g_signal_handler_disconnect(overlay_, position_handler_);
      g_signal_handler_disconnect(overlay_, destroy_handler_);
      g_object_remove_weak_pointer(G_OBJECT(overlay_), reinterpret_cast<gpointer*>(&overlay_));
    }
    if (page_) {
      g_signal_handler_disconnect(page_, page_handler_);
      g_object_remove_weak_pointer(G_OBJECT(page_), reinterpret_cast<gpointer*>(&page_));
    }
  }

  // Whether a call of `page` is heard: it is the newest page's. A page not
  // heard before is a newer one, and ends the one before.
  bool Hears(std::string const& page) {
    if (page.empty()) return false;
    if (page == live_page_) return true;
    if (std::find(gone_pages_.begin(), gone_pages_.end(), page) != gone_pages_.end()) return false;
    PageEnded();
    live_page_ = page;
    FindOverlay();
    return true;
  }

  void Create(std::int64_t id, json const& props) {
    if (views_.contains(id) || !FindOverlay()) return;
    ContentView::Emit emit = [context = context_, page = live_page_, id](std::string const& type,
                                                                         json native_event) {
      json event{
          {"page", page}, {"id", id}, {"type", type}, {"nativeEvent", std::move(native_event)}};
      context.EmitJSEvent(u"RCTDeviceEventEmitter", u"webViewEvent",
                          MakeDelegate<IJSValueWriterPtr const&>(
                              [event = std::move(event)](IJSValueWriterPtr const& writer) {
                                WriteJson(*writer, event);
                              }));
    };
    views_.emplace(
        id, std::make_unique<ContentView>(GTK_OVERLAY(overlay_), page_, props, std::move(emit)));
  }
  void Destroy(std::int64_t id) { views_.erase(id); }
  ContentView* Find(std::int64_t id) {
    auto found = views_.find(id);
    return found == views_.end() ? nullptr : found->second.get();
  }

 private:
  // The host's overlay: the top-level window's child, with the page as its
  // own child. The window is looked up among the live ones by the number the
  // host recorded, never taken on trust.
  bool FindOverlay() {
    if (overlay_) return true;
    auto id =
        static_cast<std::uintptr_t>(ReactCoreInjection::GetTopLevelWindowId(context_.Properties()));
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* window = nullptr;
    for (GList* item = windows; item; item = item->next) {
      if (reinterpret_cast<std::uintptr_t>(item->data) == id) window = GTK_WIDGET(item->data);
    }
    g_list_free(windows);
    GtkWidget* overlay = window ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
    GtkWidget* page =
        overlay && GTK_IS_OVERLAY(overlay) ? gtk_bin_get_child(GTK_BIN(overlay)) : nullptr;
    if (!page || !WEBKIT_IS_WEB_VIEW(page)) {
      std::fprintf(stderr, "A WebView has no window to be shown in\n");
      return false;
    }
    overlay_ = overlay;
    page_ = WEBKIT_WEB_VIEW(page);
    g_object_add_weak_pointer(G_OBJECT(overlay_), reinterpret_cast<gpointer*>(&overlay_));
    position_handler_ =
        g_signal_connect(overlay_, "get-child-position", G_CALLBACK(OnChildPosition), this);
    destroy_handler_ = g_signal_connect(overlay_, "destroy", G_CALLBACK(OnWindowGoing), this);
    g_object_add_weak_pointer(G_OBJECT(page_), reinterpret_cast<gpointer*>(&page_));
    page_handler_ = g_signal_connect(page_, "load-changed", G_CALLBACK(OnPageLoad), this);
    return true;
  }

  // The page heard so far has ended: its views go, and what it still has on
  // its way is dropped.
  void PageEnded() {
    views_.clear();
    if (live_page_.empty()) return;
    gone_pages_.push_back(std::move(live_page_));
    live_page_.clear();
    if (gone_pages_.size() > kMostGonePages) gone_pages_.pop_front();
  }

  // A new document in the page (a reload, a developer build's new bundle)
  // has none of the components the views stood for.
  static void OnPageLoad(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<Views*>(data)->PageEnded();
  }

  // The window is going (the app closes): its WebViews go with it while the
  // toolkit still runs. The module lets go of these views only once the
  // script has stopped, when the UI thread has left its loop and no longer
  // runs what is posted to it.
  static void OnWindowGoing(GtkWidget*, gpointer data) {
    static_cast<Views*>(data)->views_.clear();
  }

  static gboolean OnChildPosition(GtkOverlay*, GtkWidget* child, GdkRectangle* allocation,
                                  gpointer data) {
    auto* self = static_cast<Views*>(data);
    for (auto const& [id, view] : self->views_) {
      if (view->Widget() == child) {
        return view->Allocation(allocation->x, allocation->y, allocation->width,
                                allocation->height);
      }
    }
    return FALSE;
  }

  ReactContext context_;
  GtkWidget* overlay_ = nullptr;
  WebKitWebView* page_ = nullptr;
  gulong position_handler_ = 0;
  gulong destroy_handler_ = 0;
  gulong page_handler_ = 0;
  std::map<std::int64_t, std::unique_ptr<ContentView>> views_;
  // The page heard now (empty when none is), and those that ended, newest
  // last. Only the last few can still have a call on its way: a call's hop
  // takes far less than a page's life.
  static constexpr std::size_t kMostGonePages = 16;
  std::string live_page_;
  std::deque<std::string> gone_pages_;
};

// The module object: the views, made on the UI thread once the module's
// initializer has its context, and let go of there.
class Module final : public Implements<IReactNonAbiValue> {
 public:
  ~Module() override {
    if (!dispatcher_) return;
    // When the script stops at the end of a run, the UI thread has left its
    // loop and the job is dropped unrun: the views go with it, emptied when
    // the window went. Otherwise (a new instance) it lets go of them there.
    if (views_) {
      dispatcher_.Post(MakeDelegate<>([views = std::shared_ptr<Views>(views_.release())] {}));
    }
  }
  void* GetPtr() const noexcept override { return nullptr; }

  void Initialize(ReactContext const& context) {
    dispatcher_ = context.UIDispatcher();
    context_ = context;
  }

  // Runs `work` on the UI thread with the views; the call resolves once it
  // has run.
  void OnUi(IJSValueWriterPtr const& writer, MethodResultCallback const& resolve,
            std::function<void(Views&)> work) {
    if (!dispatcher_)
      ThrowStatus(status::illegal_method_call, "The WebView module has no UI thread");
    auto self = com_ptr<Module>(this);
    dispatcher_.Post(MakeDelegate<>([self, writer, resolve, work = std::move(work)] {
      if (!self->views_) self->views_ = std::make_unique<Views>(self->context_);
      try {
        work(*self->views_);
      } catch (...) {
        std::fprintf(stderr, "A WebView call failed: %s\n", MessageFromCurrentException().c_str());
      }
      writer->WriteArrayBegin();
      writer->WriteNull();
      writer->WriteArrayEnd();
      resolve->Invoke(writer);
    }));
  }

 private:
  ReactDispatcher dispatcher_;
  ReactContext context_;
  std::unique_ptr<Views> views_;
};

std::int64_t IdAt(json const& args, std::size_t index) {
  if (index < args.size() && args[index].is_number()) return args[index].get<std::int64_t>();
  ThrowStatus(status::invalid_argument, "Expected a WebView's number");
}

json At(json const& args, std::size_t index) { return index < args.size() ? args[index] : json(); }

using Body = std::function<void(Views&, json const&)>;

// A method whose first argument names the calling page: `body` gets the
// rest, and runs only while the page is heard.
MethodDelegate Method(Module* module, Body body) {
  return MakeDelegate<IJSValueReaderPtr const&, IJSValueWriterPtr const&,
                      MethodResultCallback const&, MethodResultCallback const&>(
      [module, body = std::move(body)](
          IJSValueReaderPtr const& reader, IJSValueWriterPtr const& writer,
          MethodResultCallback const& resolve, MethodResultCallback const&) {
        json args = reader ? ReadJson(*reader) : json::array();
        if (!args.is_array()) args = json::array();
        json page = At(args, 0);
        if (!args.empty()) args.erase(args.begin());
        module->OnUi(writer, resolve,
                     [page = std::move(page), args = std::move(args), body](Views& views) {
                       if (page.is_string() && views.Hears(page.get_ref<std::string const&>()))
                         body(views, args);
                     });
      });
}

class ReactPackageProvider final : public Implements<IReactPackageProvider> {
 public:
  hresult CreatePackage(com_ptr<IReactPackageBuilder> const& builder) noexcept override {
    try {
      builder->AddTurboModule(
          kModuleName,
          MakeDelegate<IReactModuleBuilderPtr const&, com_ptr<IInspectable>&>(
              [](IReactModuleBuilderPtr const& module_builder, com_ptr<IInspectable>& instance) {
                auto module = make<Module>();
                Module* self = module.get();
                module_builder->AddMethod(u"hello", MethodReturnType::Promise,
                                          Method(self, [](Views&, json const&) {}));
                module_builder->AddMethod(u"create", MethodReturnType::Promise,
                                          Method(self, [](Views& views, json const& args) {
                                            views.Create(IdAt(args, 0), At(args, 1));
                                          }));
                module_builder->AddMethod(u"update", MethodReturnType::Promise,
                                          Method(self, [](Views& views, json const& args) {
                                            if (auto* view = views.Find(IdAt(args, 0)))
                                              view->Update(At(args, 1));
                                          }));
                module_builder->AddMethod(u"place", MethodReturnType::Promise,
                                          Method(self, [](Views& views, json const& args) {
                                            if (auto* view = views.Find(IdAt(args, 0))) {
                                              view->Place(Placement::FromJson(At(args, 1)));
                                            }
                                          }));
                module_builder->AddMethod(u"command", MethodReturnType::Promise,
                                          Method(self, [](Views& views, json const& args) {
                                            json name = At(args, 1);
                                            auto* view = views.Find(IdAt(args, 0));
                                            if (view && name.is_string())
                                              view->Command(name.get<std::string>(), At(args, 2));
                                          }));
                module_builder->AddMethod(u"answer", MethodReturnType::Promise,
                                          Method(self, [](Views& views, json const& args) {
                                            json lock = At(args, 1), verdict = At(args, 2);
                                            auto* view = views.Find(IdAt(args, 0));
                                            if (view && lock.is_number() && verdict.is_string()) {
                                              view->Answer(lock.get<std::uint64_t>(),
                                                           verdict.get<std::string>());
                                            }
                                          }));
                module_builder->AddMethod(u"destroy", MethodReturnType::Promise,
                                          Method(self, [](Views& views, json const& args) {
                                            views.Destroy(IdAt(args, 0));
                                          }));
                module_builder->AddInitializer(
                    MakeDelegate<IReactContextPtr const&>([self](IReactContextPtr const& context) {
                      self->Initialize(ReactContext(context));
                    }));
                instance = module;
              }));
      return status::ok;
    } catch (...) {
      return StatusFromCurrentException();
    }
  }
};

}  // namespace
}  // namespace platform::react::webview

extern "C" __attribute__((visibility("default"))) platform::hresult DllGetActivationFactory(
    char16_t const* class_name, platform::IActivationFactory** factory) noexcept {
  using namespace platform;
  try {
    *factory = nullptr;
    if (class_name && std::u16string_view(class_name) == react::webview::kPackageProviderClass) {
      *factory = make<DefaultActivationFactory<react::webview::ReactPackageProvider>>().detach();
      return status::ok;
    }
    return status::class_not_registered;
  } catch (...) {
    return StatusFromCurrentException();
  }
}

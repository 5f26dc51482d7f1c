/*
 * Answers the script's calls for alerts, links, the clipboard and the colour scheme, each through
 * a promise. A call that needs the window goes through OnUiThread, which posts the work to the UI
 * thread, finds DesktopServices there through the context's properties, and rejects when the
 * window has gone. The link calls use no window and start on the thread that called them.
 * Initialize has to store the context before the other modules' calls can succeed, since an empty
 * context rejects as a closed window does. DesktopHostModules pairs the classes with their names
 * for the script bridge.
 */
#include "platform/react/desktop/host_modules.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <utility>

#include "modules/registry/module_provider.h"
#include "platform/core/thread_checks.h"
#include "platform/react/desktop/alert_dialog.h"
#include "platform/react/desktop/desktop_services.h"
#include "platform/react/desktop/files_module.h"
#include "platform/react/external_uri.h"

namespace platform::react {
namespace {

using tavrone::JSValue;
using tavrone::ReactPromise;
using Promise = ReactPromise<JSValue>;

constexpr char kWindowClosed[] = "The app window has closed";

// Runs `work` on the UI thread with the window's services; once the window
// has gone (or there is no UI thread) the promise rejects instead, as it
// does with the message of a failure on either thread.
template <class Work>
void OnUiThread(ReactContext const& context, Promise const& promise, Work work) noexcept {
  // Two try blocks are needed because the posted work runs after this function has returned. The
  // outer one catches a failure to read the context, copy the captures or post; the inner one
  // catches a failure of the work itself. The function is noexcept, so an exception let through
  // here would end the process.
  try {
    ReactDispatcher ui = context ? context.UIDispatcher() : ReactDispatcher();
    if (!ui) {
      promise.Reject(kWindowClosed);
      return;
    }
    ReactPropertyBag properties = context.Properties();
    // The closure holds its own properties, promise and work, as the caller's frame may be gone
    // when it runs. The services are looked up inside it, so a window that closes between the post
    // and the run is noticed.
    ui.Post(MakeDelegate<>([properties, promise, work = std::move(work)] {
      TAVRONE_CHECK_ON_UI_THREAD();
      com_ptr<DesktopServices> services = DesktopServices::From(properties);
      if (!services || !services->Window()) {
        promise.Reject(kWindowClosed);
        return;
      }
      try {
        work(*services, promise);
      } catch (...) {
        promise.Reject(MessageFromCurrentException().c_str());
      }
    }));
  } catch (...) {
    promise.Reject(MessageFromCurrentException().c_str());
  }
}

// What the page's glue asks to show (js/native/alert.js); anything missing
// or of another kind takes React Native's default.
AlertRequest AlertFromConfig(JSValue const& config) {
  // Gives the fallback when the name is absent or its value is not a string: a title of 5 becomes
  // "", not "5".
  auto text = [](JSValue::Object const& object, char const* name, std::string fallback) {
    auto found = object.find(name);
    std::string const* value = found == object.end() ? nullptr : found->second.TryGetString();
    return value ? *value : fallback;
  };
  AlertRequest request;
  if (JSValue::Object const* object = config.TryGetObject()) {
    request.title = text(*object, "title", "");
    request.message = text(*object, "message", "");
    auto cancelable = object->find("cancelable");
    bool const* flag = cancelable == object->end() ? nullptr : cancelable->second.TryGetBoolean();
    // Only a boolean true counts; an absent value, false or a number such as 1 leaves the alert
    // not cancelable.
    request.cancelable = flag && *flag;
    auto buttons = object->find("buttons");
    JSValue::Array const* list = buttons == object->end() ? nullptr : buttons->second.TryGetArray();
    for (JSValue const& button : list ? *list : JSValue::Array()) {
      JSValue::Object const* fields = button.TryGetObject();
      if (!fields) continue;
      request.buttons.push_back({text(*fields, "text", "OK"), text(*fields, "style", "default")});
      // React Native shows at most three.
      if (request.buttons.size() == 3) break;
    }
  }
  // Reached with no buttons when the config is not an object, or its list is missing, empty or
  // without a single object; the dialog still needs something to press.
  if (request.buttons.empty()) request.buttons.push_back({"OK", "default"});
  return request;
}

class AlertManager {
 public:
  static constexpr char16_t kModuleName[] = u"AlertManager";

  template <class Members>
  static void DeclareMembers(Members& members) {
    members.Method(u"showAlert", &AlertManager::showAlert);
    members.Initializer(&AlertManager::Initialize);
  }

  // Until this has run context_ is empty, and OnUiThread rejects instead of posting.
  void Initialize(ReactContext const& context) noexcept { context_ = context; }

  void showAlert(JSValue config, Promise promise) noexcept {
    // The config moves into the closure and is read on the UI thread. The promise settles when the
    // dialog is answered, not when it opens, so the answer callback keeps a copy of it.
    OnUiThread(context_, promise, [config = std::move(config)](DesktopServices& services, Promise const& promise) {
      ShowAlert(services.Window(), AlertFromConfig(config), [promise](AlertAnswer answer) {
        promise.Resolve(answer.dismissed ? JSValue::Object{{"action", "dismissed"}}
                                         : JSValue::Object{{"action", "buttonClicked"}, {"index", answer.button}});
      });
    });
  }

 private:
  ReactContext context_;
};

// Keeps no context and declares no Initializer, as neither of its calls needs the window's
// services.
class LinkingManager {
 public:
  static constexpr char16_t kModuleName[] = u"LinkingManager";

  template <class Members>
  static void DeclareMembers(Members& members) {
    members.Method(u"openURL", &LinkingManager::openURL);
    members.Method(u"canOpenURL", &LinkingManager::canOpenURL);
  }

  void openURL(std::string url, Promise promise) noexcept {
    try {
      // The outcome comes through the callback: on failure the message it brings, or the status
      // code's own text when that message is empty. The catch below is for a throw out of
      // OpenExternally itself, which noexcept would turn into termination.
      OpenExternally(url, [promise](hresult code, std::string const& message) {
        if (!Failed(code)) {
          promise.Resolve(true);
        } else {
          promise.Reject((message.empty() ? MessageForStatus(code) : message).c_str());
        }
      });
    } catch (...) {
      promise.Reject(MessageFromCurrentException().c_str());
    }
  }

  void canOpenURL(std::string url, Promise promise) noexcept { promise.Resolve(IsExternalUri(url)); }
};

class Clipboard {
 public:
  static constexpr char16_t kModuleName[] = u"Clipboard";

  template <class Members>
  static void DeclareMembers(Members& members) {
    members.Method(u"getString", &Clipboard::getString);
    members.Method(u"setString", &Clipboard::setString);
    members.Initializer(&Clipboard::Initialize);
  }

  void Initialize(ReactContext const& context) noexcept { context_ = context; }

  void getString(Promise promise) noexcept {
    OnUiThread(context_, promise, [](DesktopServices&, Promise const& promise) {
      // The text may have to come from another program, so GTK answers later through a C callback
      // that carries one pointer. The promise is copied to the heap for it, and the callback's
      // unique_ptr frees that copy after answering. A clipboard without text gives null, which
      // resolves as an empty string.
      gtk_clipboard_request_text(
          gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
          [](GtkClipboard*, char const* text, gpointer data) {
            std::unique_ptr<Promise> owned(static_cast<Promise*>(data));
            owned->Resolve(text ? text : "");
          },
          new Promise(promise));
    });
  }

  void setString(std::string text, Promise promise) noexcept {
    OnUiThread(context_, promise, [text = std::move(text)](DesktopServices&, Promise const& promise) {
      // GTK takes the length in bytes, not characters: "é" in UTF-8 counts as 2.
      gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), static_cast<gint>(text.size()));
      promise.Resolve(nullptr);
    });
  }

 private:
  ReactContext context_;
};

class Appearance {
 public:
  static constexpr char16_t kModuleName[] = u"Appearance";

  template <class Members>
  static void DeclareMembers(Members& members) {
    members.Method(u"getColorScheme", &Appearance::getColorScheme);
    members.Initializer(&Appearance::Initialize);
  }

  void Initialize(ReactContext const& context) noexcept { context_ = context; }

  void getColorScheme(Promise promise) noexcept {
    OnUiThread(context_, promise,
               [](DesktopServices& services, Promise const& promise) { promise.Resolve(services.ColorScheme()); });
  }

 private:
  ReactContext context_;
};

// A new module needs a kModuleName and a DeclareMembers of its own, then an entry in
// DesktopHostModules.
template <class Module>
ScriptBridge::HostModule HostModule() {
  return {Module::kModuleName, tavrone::MakeModuleProvider<Module>()};
}

}  // namespace

std::vector<ScriptBridge::HostModule> DesktopHostModules() {
  return {HostModule<AlertManager>(), HostModule<LinkingManager>(), HostModule<Clipboard>(), HostModule<Appearance>(),
          AppFilesHostModule()};
}

}  // namespace platform::react

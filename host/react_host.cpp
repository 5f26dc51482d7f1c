#include "host/react_host.h"

#include <string>

#include "modules/registry/package_provider.h"
#include "platform/core/activation.h"
#include "platform/core/apartment.h"
#include "platform/core/text.h"
#include "platform/react/dpi_awareness.h"
#include "platform/react/react_native_app.h"

namespace tavrone {
namespace {

using platform::app_lifecycle::AppActivationArguments;

constexpr char16_t kWebViewPackageProviderClass[] = u"ReactNativeWebView.ReactPackageProvider";
constexpr char16_t kBundleRootPrefix[] = u"file://";
constexpr char16_t kBundleRootSuffix[] = u"\\Bundle\\";
constexpr char16_t kBundleFile[] = u"index.windows";
constexpr char16_t kWindowTitle[] = u"tavrone";
constexpr platform::react::SizeInt32 kWindowSize{1280, 860};
// The script registers its root component under the window's title.
constexpr char16_t kComponentName[] = u"tavrone";
#ifdef TAVRONE_DEVELOPER_SUPPORT
constexpr bool kDeveloperSupport = true;
#else
constexpr bool kDeveloperSupport = false;
#endif

// The window while RunReactHost runs the application; UI thread only.
platform::react::AppWindow& TheWindow() {
  static platform::react::AppWindow window;
  return window;
}

// Over the process's default main context, the one the UI loop runs: the
// thread that first asks (the instance channel's) has no context of its own.
// Never destroyed: that thread may hand a launch over while the process ends.
platform::IDispatcher& UiThread() {
  static platform::IDispatcher* const dispatcher =
      platform::DispatcherForCurrentMainContext().detach();
  return *dispatcher;
}

}  // namespace

std::u16string BundleRootFor(std::u16string_view directory) {
  std::u16string root(kBundleRootPrefix);
  root += directory;
  root += kBundleRootSuffix;
  return root;
}

void PresentForLaterLaunch(AppActivationArguments const& activation, bool bring_forward) noexcept {
  try {
    std::string launch_token = activation.LaunchToken();
    if (launch_token.empty()) return;
    UiThread().Post([launch_token, bring_forward] {
      try {
        if (platform::react::AppWindow const& window = TheWindow())
          window.Present(launch_token, bring_forward);
      } catch (...) {
      }
    });
  } catch (...) {
    // Only this launch's feedback is lost.
  }
}

void RunReactHost() {
  using namespace platform::react;

  // 1. Its result does not matter: if awareness is already fixed, start-up
  // goes on as it is.
  platform::SetProcessDpiAwarenessContext(platform::kDpiAwarenessContextPerMonitorAwareV2);

  // 2. The directory of the executable, however long its path.
  std::u16string directory = platform::Utf8ToUtf16(platform::ExecutableDirectory());

  // 3.
  ReactNativeWin32App app = ReactNativeAppBuilder().Build();

  // 4.
  ReactInstanceSettings settings = app.ReactNativeHost().InstanceSettings();

  // 5, 6. The web view's package first, the application's own second.
  settings.PackageProviders().Append(
      platform::ActivateInstance<IReactPackageProvider>(kWebViewPackageProviderClass));
  settings.PackageProviders().Append(platform::make<CompReactPackageProvider>());

  // 7, 8.
  settings.BundleRootPath(BundleRootFor(directory));
  settings.JavaScriptBundleFile(kBundleFile);

  // 9. A release build: no live reload, no debugger, no developer support.
  // A developer's build (make dev) has developer support: the web inspector
  // and a page that reloads when its bundle is rebuilt.
  settings.UseFastRefresh(false);
  settings.UseDirectDebugger(false);
  settings.UseDeveloperSupport(kDeveloperSupport);

  // 10.
  AppWindow window = app.AppWindow();
  window.Title(kWindowTitle);
  window.Resize(kWindowSize);

  // 11.
  ReactViewOptions view_options = app.ReactViewOptions();
  view_options.ComponentName(kComponentName);

  // 12. Later launches handed over until now are presented once the loop
  // runs, when the window is there.
  TheWindow() = window;
  struct Forget {
    ~Forget() { TheWindow() = {}; }
  } forget_the_window;
  app.Start();

  view_options = {};
  window = {};
  settings = {};
  app = {};
}

}  // namespace tavrone

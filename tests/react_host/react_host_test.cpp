// The host's start-up, run against a fake application at the class-name
// seam, with the real settings objects; and the rule that turns the bundle
// root into the bundle's path.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/react_host.h"
#include "modules/registry/package_provider.h"
#include "platform/core/activation.h"
#include "platform/core/text.h"
#include "platform/react/bundle_path.h"
#include "platform/react/instance_settings.h"

namespace tavrone {
namespace {

using namespace platform::react;
using platform::com_ptr;
using platform::make;
using platform::app_lifecycle::AppActivationArguments;

struct BundlePathCase {
  char const* name;
  std::u16string directory;
  std::u16string root;
  std::string path;
};

class BundlePath : public ::testing::TestWithParam<BundlePathCase> {};

TEST_P(BundlePath, RootIsPlainTextAndNamesTheBundleBesideTheExecutable) {
  BundlePathCase const& c = GetParam();
  EXPECT_EQ(BundleRootFor(c.directory), c.root);
  EXPECT_EQ(BundleFilePath(c.root, u"index.windows"), c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Directories, BundlePath,
    ::testing::Values(
        BundlePathCase{"Plain", u"/opt/tavrone", u"file:///opt/tavrone\\Bundle\\",
                       "/opt/tavrone/Bundle/index.windows.bundle"},
        BundlePathCase{"Spaces", u"/home/a user/My Apps", u"file:///home/a user/My Apps\\Bundle\\",
                       "/home/a user/My Apps/Bundle/index.windows.bundle"},
        BundlePathCase{"NonAscii", u"/srv/Änderung/日本語", u"file:///srv/Änderung/日本語\\Bundle\\",
                       "/srv/Änderung/日本語/Bundle/index.windows.bundle"},
        BundlePathCase{"PercentIsNotDecoded", u"/tmp/100%20", u"file:///tmp/100%20\\Bundle\\",
                       "/tmp/100%20/Bundle/index.windows.bundle"},
        // The directory is joined without looking at its end.
        BundlePathCase{"EndsInSeparator", u"/opt/app/", u"file:///opt/app/\\Bundle\\",
                       "/opt/app/Bundle/index.windows.bundle"},
        BundlePathCase{"WindowsStyle", u"C:\\Apps\\Viewer", u"file://C:\\Apps\\Viewer\\Bundle\\",
                       "C:/Apps/Viewer/Bundle/index.windows.bundle"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(BundlePath, NameIsTakenAsItIs) {
  EXPECT_EQ(BundleFilePath(u"file:///a/Bundle/", u"app.v2"), "/a/Bundle/app.v2.bundle");
  EXPECT_EQ(BundleFolderPath(u"file:///a\\Bundle"), "/a/Bundle/");
}

// What the fake application saw when it was started, and in which order its
// objects went.
struct Recorded {
  bool started = false;
  std::vector<com_ptr<IReactPackageProvider>> providers;
  std::u16string bundle_root, bundle_file, title, component;
  bool fast_refresh = true, direct_debugger = true, developer_support = true;
  SizeInt32 size;
  std::vector<std::string> released;
};
Recorded g_recorded;
IReactPackageProvider* g_webview_provider = nullptr;

class FakeWindow final : public platform::Implements<IAppWindow> {
 public:
  ~FakeWindow() override { g_recorded.released.push_back("window"); }
  std::u16string Title() override { return title; }
  void Title(std::u16string_view value) override { title = value; }
  SizeInt32 Size() override { return size; }
  void Resize(SizeInt32 value) override { size = value; }
  void Present(std::string_view, bool) override {}
  std::u16string title;
  SizeInt32 size;
};

class FakeViewOptions final : public platform::Implements<IReactViewOptions> {
 public:
  ~FakeViewOptions() override { g_recorded.released.push_back("view options"); }
  std::u16string ComponentName() override { return options_->ComponentName(); }
  void ComponentName(std::u16string_view value) override { options_->ComponentName(value); }

 private:
  com_ptr<ViewOptions> options_ = make<ViewOptions>();
};

class FakeApp final : public platform::Implements<IReactNativeWin32App> {
 public:
  ~FakeApp() override { g_recorded.released.push_back("app"); }
  com_ptr<IReactNativeHost> ReactNativeHost() override { return make<ReactHost>(settings_); }
  com_ptr<IAppWindow> AppWindow() override { return window_; }
  com_ptr<IReactViewOptions> ReactViewOptions() override { return options_; }
  void Start() override {
    g_recorded.started = true;
    g_recorded.providers = settings_->Providers()->Snapshot();
    g_recorded.bundle_root = settings_->BundleRootPath();
    g_recorded.bundle_file = settings_->JavaScriptBundleFile();
    g_recorded.fast_refresh = settings_->UseFastRefresh();
    g_recorded.direct_debugger = settings_->UseDirectDebugger();
    g_recorded.developer_support = settings_->UseDeveloperSupport();
    g_recorded.title = window_->title;
    g_recorded.size = window_->size;
    g_recorded.component = options_->ComponentName();
  }

 private:
  com_ptr<InstanceSettings> settings_ = make<InstanceSettings>();
  com_ptr<FakeWindow> window_ = make<FakeWindow>();
  com_ptr<FakeViewOptions> options_ = make<FakeViewOptions>();
};

class FakeBuilder final : public platform::Implements<IReactNativeAppBuilder> {
 public:
  ~FakeBuilder() override { g_recorded.released.push_back("builder"); }
  com_ptr<IReactNativeWin32App> Build() override { return make<FakeApp>(); }
};

class FakeWebViewProvider final : public platform::Implements<IReactPackageProvider> {
 public:
  FakeWebViewProvider() { g_webview_provider = this; }
  platform::hresult CreatePackage(com_ptr<IReactPackageBuilder> const&) noexcept override {
    return platform::status::ok;
  }
};

TEST(ReactHost, ConfiguresAReleaseHostAndStartsIt) {
  platform::RegisterBuiltinClass(kReactNativeAppBuilderClass,
                                 make<platform::DefaultActivationFactory<FakeBuilder>>());
  platform::RegisterBuiltinClass(u"ReactNativeWebView.ReactPackageProvider",
                                 make<platform::DefaultActivationFactory<FakeWebViewProvider>>());

  RunReactHost();

  ASSERT_TRUE(g_recorded.started);
  ASSERT_EQ(g_recorded.providers.size(), 2u);
  EXPECT_EQ(g_recorded.providers[0].get(), g_webview_provider) << "the web view's package comes first";
  EXPECT_NE(dynamic_cast<CompReactPackageProvider*>(g_recorded.providers[1].get()), nullptr)
      << "the application's own package comes second";

  std::u16string directory = platform::Utf8ToUtf16(platform::ExecutableDirectory());
  EXPECT_EQ(g_recorded.bundle_root, u"file://" + directory + u"\\Bundle\\");
  EXPECT_EQ(g_recorded.bundle_file, u"index.windows");
  EXPECT_FALSE(g_recorded.fast_refresh);
  EXPECT_FALSE(g_recorded.direct_debugger);
  EXPECT_FALSE(g_recorded.developer_support);
  EXPECT_EQ(g_recorded.title, u"tavrone");
  EXPECT_EQ(g_recorded.size.Width, 1280);
  EXPECT_EQ(g_recorded.size.Height, 860);
  EXPECT_EQ(g_recorded.component, u"tavrone");

  // The builder goes as soon as it has built; nothing outlives the host.
  std::vector<std::string> released = g_recorded.released;
  ASSERT_FALSE(released.empty());
  EXPECT_EQ(released.front(), "builder");
  std::sort(released.begin(), released.end());
  EXPECT_EQ(released, (std::vector<std::string>{"app", "builder", "view options", "window"}));
  g_recorded.providers.clear();
}

// The instance channel's thread hands later launches over until the process
// is gone, also while main() has returned and the process's statics go.
TEST(PresentForLaterLaunch, LaunchesHandedOverWhileTheProcessEndsAreHarmless) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto launch = AppActivationArguments::ForLaunch().WithLaunchToken("dock-1-host-tavrone-0_TIME1");
        PresentForLaterLaunch(launch, false);
        std::thread([launch] {
          for (;;) PresentForLaterLaunch(launch, false);
        }).detach();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(InstanceSettings, ProvidersVectorIsLiveAndKeepsOrder) {
  auto settings = make<InstanceSettings>();
  auto first = make<FakeWebViewProvider>();
  auto second = make<CompReactPackageProvider>();
  settings->PackageProviders()->Append(first);
  settings->PackageProviders()->Append(second);
  auto providers = settings->PackageProviders();
  ASSERT_EQ(providers->Size(), 2u);
  EXPECT_EQ(providers->GetAt(0).get(), first.get());
  EXPECT_EQ(providers->GetAt(1).get(), static_cast<IReactPackageProvider*>(second.get()));
  EXPECT_THROW(providers->GetAt(2), platform::PlatformError);
  EXPECT_THROW(providers->Append(nullptr), platform::PlatformError);
}

}  // namespace
}  // namespace tavrone

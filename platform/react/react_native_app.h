// Counted handles over the host-side objects, as the application's start-up
// code uses them: copying adds a reference, destruction releases it, every
// call is examined and raises the platform error when it fails.
//
// The objects behind the handles are implemented in webkit_app.cpp and
// instance_settings.cpp.
#pragma once

#include "platform/core/activation.h"
#include "platform/react/host_interfaces.h"

namespace platform::react {

template <class T>
class Handle {
 public:
  Handle() = default;
  explicit Handle(com_ptr<T> handle) : handle_(std::move(handle)) {}

  explicit operator bool() const noexcept { return static_cast<bool>(handle_); }
  com_ptr<T> const& Get() const noexcept { return handle_; }

 protected:
  T& Object() const {
    if (!handle_) ThrowStatus(status::pointer);
    return *handle_;
  }

 private:
  com_ptr<T> handle_;
};

class PackageProviderVector : public Handle<IVector<IReactPackageProvider>> {
 public:
  using Handle::Handle;
  std::uint32_t Size() const { return Object().Size(); }
  com_ptr<IReactPackageProvider> GetAt(std::uint32_t index) const { return Object().GetAt(index); }
  void Append(com_ptr<IReactPackageProvider> const& provider) const { Object().Append(provider); }
};

class ReactInstanceSettings : public Handle<IReactInstanceSettings> {
 public:
  using Handle::Handle;
  PackageProviderVector PackageProviders() const {
    return PackageProviderVector(Object().PackageProviders());
  }
  std::u16string BundleRootPath() const { return Object().BundleRootPath(); }
  void BundleRootPath(std::u16string_view value) const { Object().BundleRootPath(value); }
  std::u16string JavaScriptBundleFile() const { return Object().JavaScriptBundleFile(); }
  void JavaScriptBundleFile(std::u16string_view value) const { Object().JavaScriptBundleFile(value); }
  bool UseFastRefresh() const { return Object().UseFastRefresh(); }
  void UseFastRefresh(bool value) const { Object().UseFastRefresh(value); }
  bool UseDirectDebugger() const { return Object().UseDirectDebugger(); }
  void UseDirectDebugger(bool value) const { Object().UseDirectDebugger(value); }
  bool UseDeveloperSupport() const { return Object().UseDeveloperSupport(); }
  void UseDeveloperSupport(bool value) const { Object().UseDeveloperSupport(value); }
};

class ReactNativeHost : public Handle<IReactNativeHost> {
 public:
  using Handle::Handle;
  ReactInstanceSettings InstanceSettings() const {
    return ReactInstanceSettings(Object().InstanceSettings());
  }
};

class AppWindow : public Handle<IAppWindow> {
 public:
  using Handle::Handle;
  std::u16string Title() const { return Object().Title(); }
  void Title(std::u16string_view value) const { Object().Title(value); }
  SizeInt32 Size() const { return Object().Size(); }
  void Resize(SizeInt32 size) const { Object().Resize(size); }
  void Present(std::string_view launch_token, bool bring_forward) const {
    Object().Present(launch_token, bring_forward);
  }
};

class ReactViewOptions : public Handle<IReactViewOptions> {
 public:
  using Handle::Handle;
  std::u16string ComponentName() const { return Object().ComponentName(); }
  void ComponentName(std::u16string_view value) const { Object().ComponentName(value); }
};

class ReactNativeWin32App : public Handle<IReactNativeWin32App> {
 public:
  using Handle::Handle;
  class ReactNativeHost ReactNativeHost() const {
    return platform::react::ReactNativeHost(Object().ReactNativeHost());
  }
  class AppWindow AppWindow() const { return platform::react::AppWindow(Object().AppWindow()); }
  class ReactViewOptions ReactViewOptions() const {
    return platform::react::ReactViewOptions(Object().ReactViewOptions());
  }
  void Start() const { Object().Start(); }
};

class ReactNativeAppBuilder : public Handle<IReactNativeAppBuilder> {
 public:
  // Activates the class by name, with its default options.
  ReactNativeAppBuilder()
      : Handle(ActivateInstance<IReactNativeAppBuilder>(kReactNativeAppBuilderClass)) {}
  ReactNativeWin32App Build() const { return ReactNativeWin32App(Object().Build()); }
};

}  // namespace platform::react

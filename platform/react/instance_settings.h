// The configuration objects of the React host that hold values only: the
// instance settings with their live provider vector, the React host that
// hands them out, and the view options. The toolkit reads them when the
// application starts.
//
// Implemented in instance_settings.cpp.
#pragma once

#include <mutex>
#include <vector>

#include "platform/react/host_interfaces.h"

namespace platform::react {

class PackageProviders final : public Implements<IVector<IReactPackageProvider>> {
 public:
  std::uint32_t Size() override;
  com_ptr<IReactPackageProvider> GetAt(std::uint32_t index) override;
  void Append(com_ptr<IReactPackageProvider> const& value) override;

  // The providers as they stand, in order.
  std::vector<com_ptr<IReactPackageProvider>> Snapshot();

 private:
  std::mutex mutex_;
  std::vector<com_ptr<IReactPackageProvider>> items_;
};

class InstanceSettings final : public Implements<IReactInstanceSettings> {
 public:
  InstanceSettings();

  com_ptr<IVector<IReactPackageProvider>> PackageProviders() override { return providers_; }
  std::u16string BundleRootPath() override;
  void BundleRootPath(std::u16string_view value) override;
  std::u16string JavaScriptBundleFile() override;
  void JavaScriptBundleFile(std::u16string_view value) override;
  bool UseFastRefresh() override;
  void UseFastRefresh(bool value) override;
  bool UseDirectDebugger() override;
  void UseDirectDebugger(bool value) override;
  bool UseDeveloperSupport() override;
  void UseDeveloperSupport(bool value) override;

  com_ptr<class PackageProviders> const& Providers() const noexcept { return providers_; }

 private:
  com_ptr<class PackageProviders> providers_;
  std::mutex mutex_;
  std::u16string bundle_root_;
  std::u16string bundle_file_ = u"index";
  // Until configured, a host is a developer's host; a release build turns
  // these off.
  bool fast_refresh_ = true;
  bool direct_debugger_ = false;
  bool developer_support_ = true;
};

class ReactHost final : public Implements<IReactNativeHost> {
 public:
  explicit ReactHost(com_ptr<IReactInstanceSettings> settings) : settings_(std::move(settings)) {}
  com_ptr<IReactInstanceSettings> InstanceSettings() override { return settings_; }

 private:
  com_ptr<IReactInstanceSettings> settings_;
};

class ViewOptions final : public Implements<IReactViewOptions> {
 public:
  std::u16string ComponentName() override;
  void ComponentName(std::u16string_view value) override;

 private:
  std::mutex mutex_;
  std::u16string component_name_;
};

}  // namespace platform::react

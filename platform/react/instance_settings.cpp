#include "platform/react/instance_settings.h"

namespace platform::react {

std::uint32_t PackageProviders::Size() {
  std::lock_guard lock(mutex_);
  return static_cast<std::uint32_t>(items_.size());
}

com_ptr<IReactPackageProvider> PackageProviders::GetAt(std::uint32_t index) {
  std::lock_guard lock(mutex_);
  if (index >= items_.size()) ThrowStatus(status::out_of_bounds);
  return items_[index];
}

void PackageProviders::Append(com_ptr<IReactPackageProvider> const& value) {
  if (!value) ThrowStatus(status::pointer, "a package provider must not be null");
  std::lock_guard lock(mutex_);
  items_.push_back(value);
}

std::vector<com_ptr<IReactPackageProvider>> PackageProviders::Snapshot() {
  std::lock_guard lock(mutex_);
  return items_;
}

InstanceSettings::InstanceSettings() : providers_(make<class PackageProviders>()) {}

std::u16string InstanceSettings::BundleRootPath() {
  std::lock_guard lock(mutex_);
  return bundle_root_;
}
void InstanceSettings::BundleRootPath(std::u16string_view value) {
  std::lock_guard lock(mutex_);
  bundle_root_ = value;
}
std::u16string InstanceSettings::JavaScriptBundleFile() {
  std::lock_guard lock(mutex_);
  return bundle_file_;
}
void InstanceSettings::JavaScriptBundleFile(std::u16string_view value) {
  std::lock_guard lock(mutex_);
  bundle_file_ = value;
}
bool InstanceSettings::UseFastRefresh() {
  std::lock_guard lock(mutex_);
  return fast_refresh_;
}
void InstanceSettings::UseFastRefresh(bool value) {
  std::lock_guard lock(mutex_);
  fast_refresh_ = value;
}
bool InstanceSettings::UseDirectDebugger() {
  std::lock_guard lock(mutex_);
  return direct_debugger_;
}
void InstanceSettings::UseDirectDebugger(bool value) {
  std::lock_guard lock(mutex_);
  direct_debugger_ = value;
}
bool InstanceSettings::UseDeveloperSupport() {
  std::lock_guard lock(mutex_);
  return developer_support_;
}
void InstanceSettings::UseDeveloperSupport(bool value) {
  std::lock_guard lock(mutex_);
  developer_support_ = value;
}

std::u16string ViewOptions::ComponentName() {
  std::lock_guard lock(mutex_);
  return component_name_;
}
void ViewOptions::ComponentName(std::u16string_view value) {
  std::lock_guard lock(mutex_);
  component_name_ = value;
}

}  // namespace platform::react

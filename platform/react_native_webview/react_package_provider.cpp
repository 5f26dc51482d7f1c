// The react-native-webview package's native half. The script half shows web
// content in an iframe inside the application's page, which needs no native
// module and no view manager, so the package announces nothing; it exists so
// that the application's start-up finds the package it registers.
#include "platform/core/activation.h"
#include "platform/react/module_interfaces.h"

namespace {

constexpr char16_t kPackageProviderClass[] = u"ReactNativeWebView.ReactPackageProvider";

class ReactPackageProvider final : public platform::Implements<platform::react::IReactPackageProvider> {
 public:
  platform::hresult CreatePackage(
      platform::com_ptr<platform::react::IReactPackageBuilder> const&) noexcept override {
    return platform::status::ok;
  }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) platform::hresult DllGetActivationFactory(
    char16_t const* class_name, platform::IActivationFactory** factory) noexcept {
  using namespace platform;
  try {
    *factory = nullptr;
    if (class_name && std::u16string_view(class_name) == kPackageProviderClass) {
      *factory = make<DefaultActivationFactory<ReactPackageProvider>>().detach();
      return status::ok;
    }
    return status::class_not_registered;
  } catch (...) {
    return StatusFromCurrentException();
  }
}

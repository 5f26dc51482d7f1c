#include "modules/registry/package_provider.h"

#include "modules/registry/module_registration.h"

platform::hresult CompReactPackageProvider::CreatePackage(
    platform::com_ptr<platform::react::IReactPackageBuilder> const& builder) noexcept {
  try {
    for (auto const* record = tavrone::ModuleRegistration::Head(); record; record = record->Next()) {
      platform::react::ReactModuleProvider provider = record->MakeModuleProvider();
      builder->AddTurboModule(record->ModuleName(), provider);
    }
    return platform::status::ok;
  } catch (...) {
    return platform::StatusFromCurrentException();
  }
}

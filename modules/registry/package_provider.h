// The application's package: hands every registered module to the host's
// package builder, in list order.
//
// Implemented in package_provider.cpp.
#pragma once

#include "platform/react/module_interfaces.h"

class CompReactPackageProvider final
    : public platform::Implements<platform::react::IReactPackageProvider> {
 public:
  platform::hresult CreatePackage(
      platform::com_ptr<platform::react::IReactPackageBuilder> const& builder) noexcept override;
};

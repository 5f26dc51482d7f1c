// TavImagePicker: lets the script ask the user for one image file.
#pragma once

#include "modules/registry/module_provider.h"

namespace tavrone {

class TavImagePicker {
 public:
  static constexpr char16_t kModuleName[] = u"TavImagePicker";
  static constexpr char16_t kEventEmitterName[] = u"RCTDeviceEventEmitter";

  template <class Members>
  static void DeclareMembers(Members& members) {
    members.Method(u"pick", &TavImagePicker::pick);
    members.Initializer(&TavImagePicker::Initialize);
  }

  void Initialize(ReactContext const& context) noexcept;
  void pick(double maxEdge, ReactPromise<JSValue> promise) noexcept;

 private:
  ReactContext context_;
};

}  // namespace tavrone

// TavProtocol: how the script learns of the URLs the application is
// activated with.
//
// Implemented in url_bridge.cpp.
#pragma once

#include <string>

#include "modules/registry/module_provider.h"

namespace tavrone {

class TavProtocol {
 public:
  static constexpr char16_t kModuleName[] = u"TavProtocol";
  static constexpr char16_t kEventEmitterName[] = u"RCTDeviceEventEmitter";

  template <class Members>
  static void DeclareMembers(Members& members) {
    members.Method(u"ready", &TavProtocol::ready);
    members.Initializer(&TavProtocol::Initialize);
  }

  void Initialize(ReactContext const& context) noexcept;
  // Resolves with the first of the URLs waiting for the script, else with
  // null; the others follow as "url" events, in the order they arrived.
  void ready(ReactPromise<JSValue> promise) noexcept;
};

// Hands one activation URL to the script: emitted as the "url" event once a
// script instance has initialised the module and no earlier URL waits, else
// kept, in order, until "ready" is asked (url_bridge.cpp has the bound).
// Callable from any thread.
void DeliverUrl(std::u16string const& url) noexcept;

}  // namespace tavrone

// TavStore: a small store of text values, one protected file per key.
//
// Implemented in tav_store.cpp.
#pragma once

#include <string>

#include "modules/registry/module_provider.h"
#include "platform/core/async.h"

namespace tavrone {

class TavStore {
 public:
  static constexpr char16_t kModuleName[] = u"TavStore";
  static constexpr char16_t kEventEmitterName[] = u"RCTDeviceEventEmitter";

  template <class Members>
  static void DeclareMembers(Members& members) {
    members.Method(u"getItem", &TavStore::getItem);
    members.Method(u"setItem", &TavStore::setItem);
    members.Method(u"removeItem", &TavStore::removeItem);
  }

  platform::fire_and_forget getItem(std::string key, ReactPromise<JSValue> promise) noexcept;
  platform::fire_and_forget setItem(std::string key, std::string value,
                                    ReactPromise<void> promise) noexcept;
  platform::fire_and_forget removeItem(std::string key, ReactPromise<void> promise) noexcept;
};

}  // namespace tavrone

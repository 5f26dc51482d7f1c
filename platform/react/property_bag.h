// The in-memory property bag of one script instance.
#pragma once

#include <map>
#include <mutex>

#include "platform/react/module_interfaces.h"

namespace platform::react {

class PropertyBag final : public Implements<IReactPropertyBag> {
 public:
  bool TryGetInt64(std::u16string_view name, std::int64_t& value) override;
  void SetInt64(std::u16string_view name, std::int64_t value) override;
  void Remove(std::u16string_view name) override;

 private:
  std::mutex mutex_;
  std::map<std::u16string, std::int64_t, std::less<>> values_;
};

}  // namespace platform::react

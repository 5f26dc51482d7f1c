// The in-memory property bag of one script instance.
//
// Implemented in property_bag.cpp.
#pragma once

#include <map>
#include <mutex>

#include "platform/react/module_interfaces.h"

namespace platform::react {

class PropertyBag final : public Implements<IReactPropertyBag> {
 public:
  bool TryGetInt64(std::u16string_view name, std::int64_t& value) override;
  void SetInt64(std::u16string_view name, std::int64_t value) override;
  com_ptr<IInspectable> GetObject(std::u16string_view name) override;
  void SetObject(std::u16string_view name, com_ptr<IInspectable> value) override;
  void Remove(std::u16string_view name) override;

 private:
  std::mutex mutex_;
  std::map<std::u16string, std::int64_t, std::less<>> values_;
  std::map<std::u16string, com_ptr<IInspectable>, std::less<>> objects_;
};

}  // namespace platform::react

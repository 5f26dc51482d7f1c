#include "platform/react/property_bag.h"

namespace platform::react {

bool PropertyBag::TryGetInt64(std::u16string_view name, std::int64_t& value) {
  std::lock_guard lock(mutex_);
  auto found = values_.find(name);
  if (found == values_.end()) return false;
  value = found->second;
  return true;
}

void PropertyBag::SetInt64(std::u16string_view name, std::int64_t value) {
  std::lock_guard lock(mutex_);
  values_.insert_or_assign(std::u16string(name), value);
}

com_ptr<IInspectable> PropertyBag::GetObject(std::u16string_view name) {
  std::lock_guard lock(mutex_);
  auto found = objects_.find(name);
  return found == objects_.end() ? nullptr : found->second;
}

void PropertyBag::SetObject(std::u16string_view name, com_ptr<IInspectable> value) {
  std::lock_guard lock(mutex_);
  objects_.insert_or_assign(std::u16string(name), std::move(value));
}

void PropertyBag::Remove(std::u16string_view name) {
  std::lock_guard lock(mutex_);
  if (auto found = values_.find(name); found != values_.end()) values_.erase(found);
  if (auto found = objects_.find(name); found != objects_.end()) objects_.erase(found);
}

}  // namespace platform::react

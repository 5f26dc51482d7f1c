// The dynamic value exchanged with the script. Its kinds are numbered as
// JSValueType; strings hold UTF-8; an object keeps its keys in byte order, so
// the script receives an object's properties sorted.
//
// Implemented in js_value.cpp.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "platform/react/module_interfaces.h"

namespace tavrone {

using platform::react::JSValueType;

class JSValue {
 public:
  using Object = std::map<std::string, JSValue>;
  using Array = std::vector<JSValue>;

  JSValue() noexcept = default;
  JSValue(std::nullptr_t) noexcept {}
  JSValue(Object value) : value_(std::move(value)) {}
  JSValue(Array value) : value_(std::move(value)) {}
  JSValue(std::string value) : value_(std::move(value)) {}
  JSValue(char const* value) : value_(std::string(value)) {}
  JSValue(bool value) noexcept : value_(value) {}
  JSValue(std::int64_t value) noexcept : value_(value) {}
  JSValue(int value) noexcept : value_(std::int64_t{value}) {}
  JSValue(std::uint32_t value) noexcept : value_(std::int64_t{value}) {}
  JSValue(double value) noexcept : value_(value) {}

  JSValueType Type() const noexcept { return static_cast<JSValueType>(value_.index()); }
  bool IsNull() const noexcept { return Type() == JSValueType::Null; }

  // The held value; nullptr when the value is of another kind.
  Object const* TryGetObject() const noexcept { return std::get_if<Object>(&value_); }
  Array const* TryGetArray() const noexcept { return std::get_if<Array>(&value_); }
  std::string const* TryGetString() const noexcept { return std::get_if<std::string>(&value_); }
  bool const* TryGetBoolean() const noexcept { return std::get_if<bool>(&value_); }
  std::int64_t const* TryGetInt64() const noexcept { return std::get_if<std::int64_t>(&value_); }
  double const* TryGetDouble() const noexcept { return std::get_if<double>(&value_); }

  friend bool operator==(JSValue const&, JSValue const&) = default;

 private:
  // The alternatives stand in JSValueType's order, so index() is the kind.
  std::variant<std::monostate, Object, Array, std::string, bool, std::int64_t, double> value_;
};

// Writes the value: objects with their keys in sorted order, strings as
// UTF-16 (or as the UTF-8 they are, to a writer that takes it). The second
// form moves the value's strings into such a writer.
void WriteValue(platform::react::IJSValueWriter& writer, JSValue const& value);
void WriteValue(platform::react::IJSValueWriter& writer, JSValue&& value);

// Reads the reader's current value whole (containers entered and left).
JSValue ReadValue(platform::react::IJSValueReader& reader);

}  // namespace tavrone

// Reader and writer over JSON trees: how values cross between the native side
// and the script, which speaks JSON text.
//
// Implemented in json_value.cpp.
#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "platform/react/module_interfaces.h"

namespace platform::react {

// Reads a JSON tree. Integers read as Int64, other numbers as Double.
class JsonValueReader final : public Implements<IJSValueReader, IJSValueReaderUtf8> {
 public:
  explicit JsonValueReader(nlohmann::json value);

  JSValueType ValueType() override;
  bool GetNextObjectProperty(std::u16string& property_name) override;
  bool GetNextArrayItem() override;
  std::u16string GetString() override;
  std::string GetStringUtf8() override;
  bool GetBoolean() override;
  std::int64_t GetInt64() override;
  double GetDouble() override;

 private:
  struct Level {
    nlohmann::json const* container;
    size_t next = 0;  // index of the next array item or object property
    std::vector<std::string> keys;  // object keys in document order
  };
  nlohmann::json const& Current() const;
  nlohmann::json root_;
  // The containers entered; the current value is the item last taken from
  // the innermost one (or the root).
  std::vector<Level> levels_;
  nlohmann::json const* current_;
  // The current value is a container that has been walked to its end, so the
  // next step moves on in the enclosing one instead of entering it again.
  bool current_done_ = false;
};

// Builds a JSON tree from the write calls.
class JsonValueWriter final : public Implements<IJSValueWriter, IJSValueWriterUtf8> {
 public:
  void WriteNull() override;
  void WriteBoolean(bool value) override;
  void WriteInt64(std::int64_t value) override;
  void WriteDouble(double value) override;
  void WriteString(std::u16string_view value) override;
  void WriteStringUtf8(std::string value) override;
  void WriteObjectBegin() override;
  void WritePropertyName(std::u16string_view name) override;
  void WriteObjectEnd() override;
  void WriteArrayBegin() override;
  void WriteArrayEnd() override;

  // The finished value; raises when the writes did not form one.
  nlohmann::json const& Value() const;
  // The finished value, moved out; the writer holds none afterwards.
  nlohmann::json Take();

 private:
  void Add(nlohmann::json value);
  nlohmann::json root_;
  bool has_root_ = false;
  std::vector<nlohmann::json*> open_;  // containers being written
  std::string pending_name_;
  bool has_name_ = false;
};

}  // namespace platform::react

#include "platform/react/json_value.h"

#include "platform/core/text.h"

namespace platform::react {

JsonValueReader::JsonValueReader(nlohmann::json value) : root_(std::move(value)), current_(&root_) {}

nlohmann::json const& JsonValueReader::Current() const { return *current_; }

JSValueType JsonValueReader::ValueType() {
  nlohmann::json const& v = Current();
  switch (v.type()) {
    case nlohmann::json::value_t::object: return JSValueType::Object;
    case nlohmann::json::value_t::array: return JSValueType::Array;
    case nlohmann::json::value_t::string: return JSValueType::String;
    case nlohmann::json::value_t::boolean: return JSValueType::Boolean;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return JSValueType::Int64;
    case nlohmann::json::value_t::number_float: return JSValueType::Double;
    default: return JSValueType::Null;
  }
}

bool JsonValueReader::GetNextArrayItem() {
  if (current_->is_array() && !current_done_) {
    levels_.push_back(Level{current_, 0, {}});
  } else if (levels_.empty() || !levels_.back().container->is_array()) {
    return false;
  }
  Level& level = levels_.back();
  if (level.next < level.container->size()) {
    current_ = &(*level.container)[level.next++];
    current_done_ = false;
    return true;
  }
  current_ = level.container;
  current_done_ = true;
  levels_.pop_back();
  return false;
}

bool JsonValueReader::GetNextObjectProperty(std::u16string& property_name) {
  if (current_->is_object() && !current_done_) {
    Level level{current_, 0, {}};
    for (auto it = current_->begin(); it != current_->end(); ++it) level.keys.push_back(it.key());
    levels_.push_back(std::move(level));
  } else if (levels_.empty() || !levels_.back().container->is_object()) {
    return false;
  }
  Level& level = levels_.back();
  if (level.next < level.keys.size()) {
    std::string const& key = level.keys[level.next++];
    property_name = Utf8ToUtf16(key);
    current_ = &level.container->at(key);
    current_done_ = false;
    return true;
  }
  current_ = level.container;
  current_done_ = true;
  levels_.pop_back();
  return false;
}

std::u16string JsonValueReader::GetString() {
  return Current().is_string() ? Utf8ToUtf16(Current().get_ref<std::string const&>()) : u"";
}

std::string JsonValueReader::GetStringUtf8() {
  // The tree is the reader's own, and an item is read once: its text moves.
  auto& current = const_cast<nlohmann::json&>(Current());
  return current.is_string() ? std::move(current.get_ref<std::string&>()) : std::string();
}

bool JsonValueReader::GetBoolean() { return Current().is_boolean() && Current().get<bool>(); }

std::int64_t JsonValueReader::GetInt64() {
  return Current().is_number() ? Current().get<std::int64_t>() : 0;
}

double JsonValueReader::GetDouble() { return Current().is_number() ? Current().get<double>() : 0.0; }

void JsonValueWriter::Add(nlohmann::json value) {
  if (open_.empty()) {
    if (has_root_) ThrowStatus(status::illegal_method_call, "a second value written at the top");
    root_ = std::move(value);
    has_root_ = true;
    if (root_.is_structured()) open_.push_back(&root_);
    return;
  }
  nlohmann::json& container = *open_.back();
  nlohmann::json* added = nullptr;
  if (container.is_array()) {
    container.push_back(std::move(value));
    added = &container.back();
  } else {
    if (!has_name_) ThrowStatus(status::illegal_method_call, "an object member without a name");
    added = &(container[pending_name_] = std::move(value));
    has_name_ = false;
  }
  if (added->is_structured()) open_.push_back(added);
}

void JsonValueWriter::WriteNull() { Add(nullptr); }
void JsonValueWriter::WriteBoolean(bool value) { Add(value); }
void JsonValueWriter::WriteInt64(std::int64_t value) { Add(value); }
void JsonValueWriter::WriteDouble(double value) { Add(value); }
void JsonValueWriter::WriteString(std::u16string_view value) { Add(Utf16ToUtf8(value)); }
void JsonValueWriter::WriteStringUtf8(std::string value) { Add(std::move(value)); }
void JsonValueWriter::WriteObjectBegin() { Add(nlohmann::json::object()); }
void JsonValueWriter::WriteArrayBegin() { Add(nlohmann::json::array()); }

void JsonValueWriter::WritePropertyName(std::u16string_view name) {
  if (open_.empty() || !open_.back()->is_object() || has_name_) {
    ThrowStatus(status::illegal_method_call, "a property name outside an object");
  }
  pending_name_ = Utf16ToUtf8(name);
  has_name_ = true;
}

void JsonValueWriter::WriteObjectEnd() {
  if (open_.empty() || !open_.back()->is_object() || has_name_) {
    ThrowStatus(status::illegal_method_call, "an object end without its begin");
  }
  open_.pop_back();
}

void JsonValueWriter::WriteArrayEnd() {
  if (open_.empty() || !open_.back()->is_array()) {
    ThrowStatus(status::illegal_method_call, "an array end without its begin");
  }
  open_.pop_back();
}

nlohmann::json const& JsonValueWriter::Value() const {
  if (!has_root_ || !open_.empty()) ThrowStatus(status::illegal_method_call, "no complete value written");
  return root_;
}

nlohmann::json JsonValueWriter::Take() {
  Value();
  has_root_ = false;
  return std::move(root_);
}

}  // namespace platform::react

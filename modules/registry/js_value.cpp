#include "modules/registry/js_value.h"

#include "platform/core/text.h"

namespace tavrone {

using platform::react::IJSValueReader;
using platform::react::IJSValueWriter;

namespace {

// Writes the value; with `kMoving`, the value is the caller's to give up
// (it was handed over as an rvalue), and its strings move into a writer that
// takes UTF-8.
template <bool kMoving>
void Write(IJSValueWriter& writer, JSValue const& value) {
  switch (value.Type()) {
    case JSValueType::Null:
      writer.WriteNull();
      break;
    case JSValueType::Object:
      writer.WriteObjectBegin();
      for (auto const& [key, item] : *value.TryGetObject()) {
        writer.WritePropertyName(platform::Utf8ToUtf16(key));
        Write<kMoving>(writer, item);
      }
      writer.WriteObjectEnd();
      break;
    case JSValueType::Array:
      writer.WriteArrayBegin();
      for (JSValue const& item : *value.TryGetArray()) Write<kMoving>(writer, item);
      writer.WriteArrayEnd();
      break;
    case JSValueType::String:
      // The host's writer takes UTF-8 as it is.
      if (auto* utf8 = dynamic_cast<platform::react::IJSValueWriterUtf8*>(&writer)) {
        if constexpr (kMoving) {
          utf8->WriteStringUtf8(std::move(*const_cast<std::string*>(value.TryGetString())));
        } else {
          utf8->WriteStringUtf8(*value.TryGetString());
        }
      } else {
        writer.WriteString(platform::Utf8ToUtf16(*value.TryGetString()));
      }
      break;
    case JSValueType::Boolean:
      writer.WriteBoolean(*value.TryGetBoolean());
      break;
    case JSValueType::Int64:
      writer.WriteInt64(*value.TryGetInt64());
      break;
    case JSValueType::Double:
      writer.WriteDouble(*value.TryGetDouble());
      break;
  }
}

}  // namespace

void WriteValue(IJSValueWriter& writer, JSValue const& value) { Write<false>(writer, value); }

void WriteValue(IJSValueWriter& writer, JSValue&& value) { Write<true>(writer, value); }

JSValue ReadValue(IJSValueReader& reader) {
  switch (reader.ValueType()) {
    case JSValueType::Object: {
      JSValue::Object object;
      std::u16string name;
      while (reader.GetNextObjectProperty(name)) {
        object.insert_or_assign(platform::Utf16ToUtf8(name), ReadValue(reader));
      }
      return object;
    }
    case JSValueType::Array: {
      JSValue::Array array;
      while (reader.GetNextArrayItem()) array.push_back(ReadValue(reader));
      return array;
    }
    case JSValueType::String:
      if (auto* utf8 = dynamic_cast<platform::react::IJSValueReaderUtf8*>(&reader)) return utf8->GetStringUtf8();
      return platform::Utf16ToUtf8(reader.GetString());
    case JSValueType::Boolean:
      return reader.GetBoolean();
    case JSValueType::Int64:
      return reader.GetInt64();
    case JSValueType::Double:
      return reader.GetDouble();
    case JSValueType::Null:
      break;
  }
  return nullptr;
}

}  // namespace tavrone

#include "modules/registry/argument_reader.h"

#include <locale.h>

#include <cstdio>
#include <cwchar>

#include "platform/core/text.h"

namespace tavrone {

using platform::react::JSValueType;

void SkipValue(IJSValueReader& reader) {
  switch (reader.ValueType()) {
    case JSValueType::Object: {
      std::u16string name;
      while (reader.GetNextObjectProperty(name)) SkipValue(reader);
      break;
    }
    case JSValueType::Array:
      while (reader.GetNextArrayItem()) SkipValue(reader);
      break;
    case JSValueType::String:
      (void)reader.GetString();
      break;
    case JSValueType::Boolean:
      (void)reader.GetBoolean();
      break;
    case JSValueType::Int64:
      (void)reader.GetInt64();
      break;
    case JSValueType::Double:
      (void)reader.GetDouble();
      break;
    case JSValueType::Null:
      break;
  }
}

void ReadArgument(IJSValueReader& reader, JSValue& value) { value = ReadValue(reader); }

std::string FormatDoubleArgument(double value) {
  char text[512];  // "%f" of the largest double has 309 digits before the point
  int length = std::snprintf(text, sizeof text, "%f", value);
  std::string result(text, length > 0 ? static_cast<size_t>(length) : 0);
  while (!result.empty() && result.back() == '0') result.pop_back();
  if (!result.empty() && result.back() == '.') result.pop_back();
  return result;
}

double ParseDoubleArgument(std::u16string_view text) {
  if (text.empty()) return 0.0;
  // wcstod reads wide text; widen code point by code point so that a
  // character outside the number is still one character left over.
  std::wstring wide;
  wide.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    wide.push_back(static_cast<wchar_t>(c));
  }
  // The toolkit may set a locale whose decimal separator is a comma; the
  // script always writes numbers with a full stop.
  static locale_t const c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  wchar_t* end = nullptr;
  double value = wcstod_l(wide.c_str(), &end, c_locale);
  if (end != wide.c_str() + wide.size()) return 0.0;
  return value;
}

void ReadArgument(IJSValueReader& reader, std::string& value) {
  switch (reader.ValueType()) {
    case JSValueType::String:
      // The host's reader has the text as UTF-8 already.
      if (auto* utf8 = dynamic_cast<platform::react::IJSValueReaderUtf8*>(&reader)) {
        value = utf8->GetStringUtf8();
      } else {
        value = platform::Utf16ToUtf8(reader.GetString());
      }
      return;
    case JSValueType::Boolean:
      value = reader.GetBoolean() ? "true" : "false";
      return;
    case JSValueType::Int64:
      value = std::to_string(reader.GetInt64());
      return;
    case JSValueType::Double:
      value = FormatDoubleArgument(reader.GetDouble());
      return;
    case JSValueType::Object:
    case JSValueType::Array:
      // Read whole, so the next argument starts at the next item.
      SkipValue(reader);
      [[fallthrough]];
    case JSValueType::Null:
      value.clear();
      return;
  }
}

void ReadArgument(IJSValueReader& reader, double& value) {
  switch (reader.ValueType()) {
    case JSValueType::String:
      value = ParseDoubleArgument(reader.GetString());
      return;
    case JSValueType::Boolean:
      value = reader.GetBoolean() ? 1.0 : 0.0;
      return;
    case JSValueType::Int64:
      value = static_cast<double>(reader.GetInt64());
      return;
    case JSValueType::Double:
      value = reader.GetDouble();
      return;
    case JSValueType::Object:
    case JSValueType::Array:
      SkipValue(reader);
      [[fallthrough]];
    case JSValueType::Null:
      value = 0.0;
      return;
  }
}

}  // namespace tavrone

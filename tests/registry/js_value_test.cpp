#include <gtest/gtest.h>

#include "modules/registry/js_value.h"
#include "tests/support/recording_writer.h"

namespace tavrone {
namespace {

using Calls = std::vector<std::string>;

TEST(JSValue, KindsAreNumberedAsTheScriptHostNumbersThem) {
  EXPECT_EQ(JSValue().Type(), JSValueType::Null);
  EXPECT_EQ(JSValue(JSValue::Object{}).Type(), JSValueType::Object);
  EXPECT_EQ(JSValue(JSValue::Array{}).Type(), JSValueType::Array);
  EXPECT_EQ(JSValue("x").Type(), JSValueType::String);
  EXPECT_EQ(JSValue(true).Type(), JSValueType::Boolean);
  EXPECT_EQ(JSValue(std::int64_t{1}).Type(), JSValueType::Int64);
  EXPECT_EQ(JSValue(1.0).Type(), JSValueType::Double);
  EXPECT_EQ(static_cast<int>(JSValueType::Double), 6);
}

TEST(JSValue, ObjectIsWrittenWithKeysInByteOrder) {
  JSValue record(JSValue::Object{{"width", 4000},
                                 {"height", 3000},
                                 {"fileName", "a.jpg"},
                                 {"base64", "AA=="},
                                 {"type", "image/jpeg"},
                                 {"\xC3\xA9", 1},
                                 {"Z", 2}});
  auto writer = platform::make<testing::RecordingWriter>();
  WriteValue(*writer, record);
  EXPECT_EQ(writer->Calls(),
            (Calls{"ObjectBegin", "Name:Z", "Int64:2", "Name:base64", "String:AA==",
                   "Name:fileName", "String:a.jpg", "Name:height", "Int64:3000", "Name:type",
                   "String:image/jpeg", "Name:width", "Int64:4000", "Name:\xC3\xA9", "Int64:1",
                   "ObjectEnd"}));
}

TEST(JSValue, ReadValueRoundTripsThroughTheJsonReaderAndWriter) {
  JSValue value(JSValue::Array{nullptr, true, std::int64_t{-5}, 2.5, "t😀",
                               JSValue::Object{{"k", JSValue::Array{1, 2}}}});
  auto writer = platform::make<platform::react::JsonValueWriter>();
  WriteValue(*writer, value);
  auto reader = platform::make<platform::react::JsonValueReader>(writer->Value());
  EXPECT_EQ(ReadValue(*reader), value);
}

}  // namespace
}  // namespace tavrone

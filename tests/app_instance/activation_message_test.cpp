#include "platform/app_instance/activation_message.h"

#include <gtest/gtest.h>

#include "platform/core/platform_error.h"
#include "platform/core/text.h"

namespace {

using platform::app_lifecycle::AppActivationArguments;
using platform::app_lifecycle::ExtendedActivationKind;
using platform::app_model::IFileActivatedEventArgs;
using platform::app_model::IProtocolActivatedEventArgs;
using platform::foundation::Uri;
namespace wire = platform::app_lifecycle::wire;

std::string U32(std::uint32_t value) {
  std::string out;
  for (int shift = 0; shift < 32; shift += 8) out.push_back(char((value >> shift) & 0xFF));
  return out;
}

std::string Request(std::uint32_t kind, std::string const& text) {
  return std::string(wire::kRequestMagic) + U32(static_cast<std::uint32_t>(4 + text.size())) +
         U32(kind) + text;
}

TEST(ActivationMessageTest, EachKindSurvivesTheRoundTrip) {
  AppActivationArguments const cases[] = {
      AppActivationArguments::ForLaunch(),
      AppActivationArguments::ForFile(u"/home/me/Pictures/ü.png"),
      AppActivationArguments::ForProtocol(Uri(u"tavrone://x/y?q=ü")),
  };
  for (auto const& original : cases) {
    std::string message = wire::EncodeRequest(original);
    AppActivationArguments parsed = wire::ParseRequest(message);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed.Kind(), original.Kind());
    if (original.Kind() == ExtendedActivationKind::File) {
      EXPECT_EQ(parsed.Data().as<IFileActivatedEventArgs>()->Path(), u"/home/me/Pictures/ü.png");
    }
    if (original.Kind() == ExtendedActivationKind::Protocol) {
      EXPECT_EQ(parsed.Data().as<IProtocolActivatedEventArgs>()->Uri().AbsoluteUri(),
                u"tavrone://x/y?q=%C3%BC");
    }
  }
}

TEST(ActivationMessageTest, TheWireFormatIsAsDocumented) {
  std::string message =
      wire::EncodeRequest(AppActivationArguments::ForProtocol(Uri(u"tavrone://a")));
  EXPECT_EQ(message, std::string("TAV1") + U32(15) + U32(4) + "tavrone://a");
  EXPECT_EQ(wire::EncodeRequest(AppActivationArguments::ForLaunch()),
            std::string("TAV1") + U32(4) + U32(0));
}

TEST(ActivationMessageTest, MalformedRequestsParseToNothing) {
  struct Case {
    char const* name;
    std::string bytes;
  } const cases[] = {
      {"empty", ""},
      {"header only", std::string("TAV1") + U32(4)},
      {"wrong magic", "TAV2" + Request(4, "tavrone://x").substr(4)},
      {"length below the kind", std::string("TAV1") + U32(3) + "abc"},
      {"length over the cap", std::string("TAV1") + U32(wire::kMaxBodyLength + 1) + U32(4) +
                                  std::string(wire::kMaxBodyLength - 3, 'a')},
      {"bytes after the body", Request(0, "") + "x"},
      {"body shorter than announced", Request(4, "tavrone://x").substr(0, 14)},
      {"unknown kind", Request(1, "")},
      {"launch with text", Request(0, "x")},
      {"file with an empty path", Request(3, "")},
      {"file with a relative path", Request(3, "picture.png")},
      {"protocol that is not a URI", Request(4, "picture.png")},
      {"text that is not UTF-8", Request(3, "/tmp/\xff")},
      {"text with a NUL", Request(3, std::string("/tmp/a\0b", 8))},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(wire::ParseRequest(c.bytes));
  }
}

TEST(ActivationMessageTest, TheCapIsEnforcedOnBothSides) {
  std::string longest_path = "/" + std::string(wire::kMaxBodyLength - 5, 'a');
  AppActivationArguments fits =
      AppActivationArguments::ForFile(platform::Utf8ToUtf16(longest_path));
  EXPECT_TRUE(wire::ParseRequest(wire::EncodeRequest(fits)));
  AppActivationArguments too_long =
      AppActivationArguments::ForFile(platform::Utf8ToUtf16(longest_path + "a"));
  EXPECT_THROW(wire::EncodeRequest(too_long), platform::PlatformError);
  EXPECT_FALSE(wire::ParseRequestHeader(std::string("TAV1") + U32(wire::kMaxBodyLength + 1)));
  EXPECT_EQ(wire::ParseRequestHeader(std::string("TAV1") + U32(wire::kMaxBodyLength)),
            wire::kMaxBodyLength);
}

}  // namespace

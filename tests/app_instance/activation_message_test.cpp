#include "platform/app_instance/activation_message.h"

#include <gtest/gtest.h>

#include <vector>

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

// A request with a launch token, its token length given apart so that it
// can lie.
std::string TokenRequest(std::uint32_t kind, std::uint32_t token_length, std::string const& token,
                         std::string const& text) {
  std::string body = U32(kind) + U32(token_length) + token + text;
  return std::string(wire::kTokenRequestMagic) + U32(static_cast<std::uint32_t>(body.size())) + body;
}

TEST(ActivationMessageTest, EachKindSurvivesTheRoundTripWithAndWithoutALaunchToken) {
  AppActivationArguments const kinds[] = {
      AppActivationArguments::ForLaunch(),
      AppActivationArguments::ForFile(u"/home/me/Pictures/ü.png"),
      AppActivationArguments::ForProtocol(Uri(u"tavrone://x/y?q=ü")),
  };
  std::vector<AppActivationArguments> cases;
  for (auto const& kind : kinds) {
    cases.push_back(kind);
    cases.push_back(kind.WithLaunchToken("gnome-shell-2215-host-tavrone-3_TIME123456"));
  }
  for (auto const& original : cases) {
    SCOPED_TRACE(static_cast<int>(original.Kind()));
    std::string message = wire::EncodeRequest(original);
    AppActivationArguments parsed = wire::ParseRequest(message);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed.Kind(), original.Kind());
    EXPECT_EQ(parsed.LaunchToken(), original.LaunchToken());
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
  // With a token: the newer format, the token between the kind and the text.
  EXPECT_EQ(wire::EncodeRequest(
                AppActivationArguments::ForProtocol(Uri(u"tavrone://a")).WithLaunchToken("id_TIME7")),
            std::string("TAV2") + U32(27) + U32(4) + U32(8) + "id_TIME7" + "tavrone://a");
  // A main instance of an older version reads what a launch without a
  // token sends exactly as before.
  EXPECT_EQ(wire::EncodeRequest(AppActivationArguments::ForLaunch().WithLaunchToken("")),
            std::string("TAV1") + U32(4) + U32(0));
}

TEST(ActivationMessageTest, OnlyPrintableAsciiOfASaneLengthIsALaunchToken) {
  struct Case {
    char const* name;
    std::string token;
    bool kept;
  } const cases[] = {
      {"an X11 startup id", "kwin-1234-5-host_TIME99", true},
      {"a Wayland token", "8f14e45f-ceea-467f-a8f5-5c9e4e2a1a2b", true},
      {"a space and punctuation", "a b;c=\"d\"~", true},
      {"the longest", std::string(platform::app_lifecycle::kMaxLaunchTokenLength, 'x'), true},
      {"empty", "", false},
      {"one byte too long", std::string(platform::app_lifecycle::kMaxLaunchTokenLength + 1, 'x'), false},
      {"10 KB", std::string(10 * 1024, 'x'), false},
      {"a newline", "id\nremove: ID=other", false},
      {"a control character", "id\x01", false},
      {"DEL", "id\x7f", false},
      {"a NUL", std::string("id\0x", 4), false},
      {"not ASCII", "id-\xc3\xbc", false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    AppActivationArguments arguments = AppActivationArguments::ForLaunch().WithLaunchToken(c.token);
    EXPECT_EQ(arguments.LaunchToken(), c.kept ? c.token : "");
    // What the launch keeps is what it sends, and nothing else.
    AppActivationArguments parsed = wire::ParseRequest(wire::EncodeRequest(arguments));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed.LaunchToken(), arguments.LaunchToken());
    // A peer that sends a token a launch would not have is not heard.
    if (!c.kept && !c.token.empty()) {
      EXPECT_FALSE(wire::ParseRequest(
          TokenRequest(0, static_cast<std::uint32_t>(c.token.size()), c.token, "")));
    }
  }
}

TEST(ActivationMessageTest, MalformedRequestsParseToNothing) {
  struct Case {
    char const* name;
    std::string bytes;
  } const cases[] = {
      {"empty", ""},
      {"header only", std::string("TAV1") + U32(4)},
      {"wrong magic", "TAV9" + Request(4, "tavrone://x").substr(4)},
      {"a token request without the token's length", std::string("TAV2") + U32(4) + U32(0)},
      {"a token of length 0", TokenRequest(0, 0, "", "")},
      {"a token longer than the body", TokenRequest(4, 40, "id", "tavrone://x")},
      {"a token request whose text is malformed", TokenRequest(0, 2, "id", "x")},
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
  // The activation matters more than the feedback: a token that would push
  // the request over the cap stays behind.
  AppActivationArguments with_token = fits.WithLaunchToken("id_TIME1");
  AppActivationArguments parsed = wire::ParseRequest(wire::EncodeRequest(with_token));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed.LaunchToken(), "");
  EXPECT_FALSE(wire::ParseRequestHeader(std::string("TAV1") + U32(wire::kMaxBodyLength + 1)));
  EXPECT_EQ(wire::ParseRequestHeader(std::string("TAV1") + U32(wire::kMaxBodyLength)),
            wire::kMaxBodyLength);
}

}  // namespace

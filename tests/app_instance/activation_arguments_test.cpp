#include "platform/app_instance/activation_arguments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/core/platform_error.h"
#include "platform/core/text.h"

namespace {

using platform::Utf16ToUtf8;
using platform::app_lifecycle::AppActivationArguments;
using platform::app_lifecycle::ArgumentsFromCommandLine;
using platform::app_lifecycle::ExtendedActivationKind;
using platform::app_model::IFileActivatedEventArgs;
using platform::app_model::IProtocolActivatedEventArgs;
using platform::foundation::Uri;
namespace fs = std::filesystem;

TEST(UriTest, AbsoluteUriIsTheNormalisedAbsoluteForm) {
  struct Case {
    char const* text;
    char const* absolute;  // nullptr: not an absolute URI
  } const cases[] = {
      {"tavrone://x/y?q=1", "tavrone://x/y?q=1"},
      {"TAVRONE://Host/Path", "tavrone://Host/Path"},
      {"tavrone://x/y?q=ü", "tavrone://x/y?q=%C3%BC"},
      {"tavrone://x/y?q=%C3%BC", "tavrone://x/y?q=%C3%BC"},
      // Escaped delimiters keep their escapes: decoding them would change
      // the link's meaning.
      {"tavrone://x/a%2Fb?q=%26x%3D1", "tavrone://x/a%2Fb?q=%26x%3D1"},
      {"tavrone://x/%41", "tavrone://x/A"},
      {"tavrone://x/y#frag", "tavrone://x/y#frag"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"tavrone:", "tavrone:"},
      {"/etc/passwd", nullptr},
      {"picture.png", nullptr},
      {"--flag", nullptr},
      {"1tavrone://x", nullptr},
      {"tavrone://x/%zz", nullptr},
      {"tavrone://x/%FF", nullptr},
      {"http://host:99999/", nullptr},
      // Dot segments would leave "//b" with no host, which reads as a host.
      {"x:a/..//b", nullptr},
      {"", nullptr},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.text);
    auto uri = Uri::TryParse(c.text);
    if (!c.absolute) {
      EXPECT_FALSE(uri);
      EXPECT_THROW(Uri(platform::Utf8ToUtf16(c.text)), platform::PlatformError);
      continue;
    }
    ASSERT_TRUE(uri);
    EXPECT_EQ(Utf16ToUtf8(uri->AbsoluteUri()), c.absolute);
    // Normalising is stable: the main instance parses the text again.
    EXPECT_EQ(Uri::TryParse(c.absolute)->AbsoluteUriUtf8(), c.absolute);
  }
}

TEST(UriTest, EmbeddedNulIsNotAUri) {
  EXPECT_FALSE(Uri::TryParse(std::string("tavrone://x\0y", 13)));
}

std::string Describe(AppActivationArguments const& args) {
  switch (args.Kind()) {
    case ExtendedActivationKind::Launch:
      return args.Data() ? "launch with data" : "launch";
    case ExtendedActivationKind::File:
      return "file " + Utf16ToUtf8(args.Data().as<IFileActivatedEventArgs>()->Path());
    case ExtendedActivationKind::Protocol:
      return "protocol " +
             Utf16ToUtf8(args.Data().as<IProtocolActivatedEventArgs>()->Uri().AbsoluteUri());
  }
  return "unknown";
}

TEST(ArgumentsFromCommandLineTest, FirstUriElseFirstExistingFileElseLaunch) {
  fs::path folder = fs::temp_directory_path() / ("tavrone-args-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  fs::path file = folder / "picture.png";
  std::ofstream(file) << "x";
  fs::path cwd = fs::current_path();
  fs::current_path(folder);

  struct Case {
    std::vector<std::string> command_line;
    std::string expected;
  } const cases[] = {
      {{"tavrone"}, "launch"},
      {{}, "launch"},
      {{"tavrone", "--flag", "missing.png"}, "launch"},
      {{"tavrone", "tavrone://x/y"}, "protocol tavrone://x/y"},
      {{"tavrone", "--flag", "tavrone://a", "tavrone://b"}, "protocol tavrone://a"},
      {{"tavrone", file.string(), "tavrone://later"}, "protocol tavrone://later"},
      {{"tavrone", file.string()}, "file " + file.string()},
      {{"tavrone", "picture.png"}, "file " + file.string()},
      // The program's own path is not an argument, even though it exists.
      {{file.string()}, "launch"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(Describe(ArgumentsFromCommandLine(c.command_line)), c.expected);
  }
  fs::current_path(cwd);
  fs::remove_all(folder);
}

TEST(ArgumentsFromCommandLineTest, OwnCommandLineIsReadFromProc) {
  auto own = platform::app_lifecycle::ReadOwnCommandLine();
  ASSERT_FALSE(own.empty());
  EXPECT_NE(own[0].find("app_instance_unit_test"), std::string::npos);
}

}  // namespace

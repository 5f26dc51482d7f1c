#include <gtest/gtest.h>

#include "platform/core/activation.h"
#include "tests/core/named.h"

namespace {

using tavrone::testing::INamed;

TEST(Activation, CandidatesAreTheNamespacesLongestFirst) {
  EXPECT_EQ(platform::LibraryCandidatesFor(u"Microsoft.ReactNative.ReactNativeAppBuilder"),
            (std::vector<std::string>{"Microsoft.ReactNative.so", "Microsoft.so"}));
  EXPECT_EQ(platform::LibraryCandidatesFor(u"Windows.Graphics.Imaging.BitmapDecoder"),
            (std::vector<std::string>{"Windows.Graphics.Imaging.so", "Windows.Graphics.so",
                                      "Windows.so"}));
  EXPECT_TRUE(platform::LibraryCandidatesFor(u"NoNamespace").empty());
}

TEST(Activation, TheLongestNamespaceLibraryThatOffersTheClassServesIt) {
  auto gadget = platform::ActivateInstance<INamed>(u"Tavrone.Test.Widgets.Gadget");
  EXPECT_STREQ(gadget->Library(), "Tavrone.Test.Widgets");
  // Tavrone.Test.Widgets.so does not offer Other, so the shorter one does.
  auto other = platform::ActivateInstance<INamed>(u"Tavrone.Test.Widgets.Other");
  EXPECT_STREQ(other->Library(), "Tavrone.Test");
}

TEST(Activation, BuiltinClassesComeFirst) {
  class Builtin final : public platform::Implements<INamed> {
   public:
    char const* Library() const noexcept override { return "builtin"; }
  };
  platform::RegisterBuiltinClass(u"Tavrone.Test.Builtin.Thing",
                                 platform::make<platform::DefaultActivationFactory<Builtin>>());
  EXPECT_STREQ(platform::ActivateInstance<INamed>(u"Tavrone.Test.Builtin.Thing")->Library(),
               "builtin");
}

TEST(Activation, AnUnknownClassIsAPlatformErrorNamingIt) {
  try {
    platform::ActivateInstance<INamed>(u"Tavrone.Missing.Nothing");
    FAIL() << "activation succeeded";
  } catch (platform::PlatformError const& error) {
    EXPECT_EQ(error.code(), platform::status::class_not_registered);
    EXPECT_NE(error.message().find("Tavrone.Missing.Nothing"), std::string::npos) << error.message();
    EXPECT_NE(error.message().find("Tavrone.Missing.so"), std::string::npos) << error.message();
  }
}

TEST(Activation, ExecutableDirectoryIsAbsoluteWithoutTrailingSeparator) {
  std::string directory = platform::ExecutableDirectory();
  ASSERT_FALSE(directory.empty());
  EXPECT_EQ(directory.front(), '/');
  EXPECT_NE(directory.back(), '/');
}

}  // namespace

// The choice between GL compositing and drawing without it, from the facts a
// display gives, and the user's override.
#include "platform/react/acceleration_policy.h"

#include <gtest/gtest.h>

namespace platform::react {
namespace {

struct ChoiceCase {
  char const* name;
  DisplayFacts facts;
  bool compositing;
};

DisplayFacts GpuOnX11() {
  DisplayFacts facts;
  facts.has_render_node = true;
  facts.window_system = WindowSystem::X11;
  facts.x11_direct_rendering = true;
  return facts;
}

DisplayFacts With(DisplayFacts facts, auto change) {
  change(facts);
  return facts;
}

class Choice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(Choice, FollowsTheDisplayUnlessTheUserSays) {
  ChoiceCase const& c = GetParam();
  AccelerationChoice choice = ChooseAcceleration(c.facts);
  EXPECT_EQ(choice.compositing, c.compositing);
  EXPECT_FALSE(choice.reason.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Displays, Choice,
    ::testing::Values(
        ChoiceCase{"GpuOnX11", GpuOnX11(), true},
        ChoiceCase{"GpuOnWayland",
                   With(DisplayFacts{}, [](auto& f) {
                     f.has_render_node = true;
                     f.window_system = WindowSystem::Wayland;
                   }),
                   true},
        // Xvfb on a machine that has a GPU: the server cannot hand it out.
        ChoiceCase{"XvfbOnGpuMachine", With(GpuOnX11(), [](auto& f) { f.x11_direct_rendering = false; }),
                   false},
        ChoiceCase{"NoRenderNode", With(GpuOnX11(), [](auto& f) { f.has_render_node = false; }), false},
        // Before the display opens only "off" is known for sure.
        ChoiceCase{"NoRenderNodeBeforeTheDisplay", DisplayFacts{}, false},
        ChoiceCase{"MesaToldToUseSoftware", With(GpuOnX11(), [](auto& f) { f.software_forced = true; }),
                   false},
        ChoiceCase{"UserSaysNever", With(GpuOnX11(), [](auto& f) { f.override_text = "never"; }), false},
        ChoiceCase{"UserSaysOffInCapitals", With(GpuOnX11(), [](auto& f) { f.override_text = "OFF"; }),
                   false},
        ChoiceCase{"UserSaysAlwaysOnXvfb", With(DisplayFacts{}, [](auto& f) {
                     f.override_text = "always";
                     f.window_system = WindowSystem::X11;
                   }),
                   true},
        ChoiceCase{"UserSaysAuto", With(GpuOnX11(), [](auto& f) { f.override_text = "auto"; }), true},
        // A value nobody knows leaves the choice to the display.
        ChoiceCase{"UnknownValue", With(DisplayFacts{}, [](auto& f) { f.override_text = "fast"; }), false}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(AccelerationOverride, TellsKnownValuesFromUnknownOnes) {
  struct {
    char const* text;
    bool valid;
    bool decided;
    bool compositing;
  } const cases[] = {
      {"", true, false, false},      {"auto", true, false, false}, {"never", true, true, false},
      {"0", true, true, false},      {"false", true, true, false}, {"always", true, true, true},
      {"On", true, true, true},      {"1", true, true, true},      {"sometimes", false, false, false},
      {"never ", false, false, false},
  };
  for (auto const& c : cases) {
    bool decided = true;
    bool compositing = false;
    EXPECT_EQ(ParseAccelerationOverride(c.text, decided, compositing), c.valid) << '"' << c.text << '"';
    EXPECT_EQ(decided, c.decided) << '"' << c.text << '"';
    if (c.decided) {
      EXPECT_EQ(compositing, c.compositing) << '"' << c.text << '"';
    }
  }
}

}  // namespace
}  // namespace platform::react

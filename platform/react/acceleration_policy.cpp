#include "platform/react/acceleration_policy.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace platform::react {
namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

}  // namespace

bool ParseAccelerationOverride(std::string_view text, bool& decided, bool& compositing) {
  std::string value = Lower(text);
  decided = false;
  if (value.empty() || value == "auto") return true;
  constexpr std::array<std::string_view, 4> kOff{"never", "off", "0", "false"};
  constexpr std::array<std::string_view, 4> kOn{"always", "on", "1", "true"};
  if (std::find(kOff.begin(), kOff.end(), value) != kOff.end()) {
    decided = true;
    compositing = false;
    return true;
  }
  if (std::find(kOn.begin(), kOn.end(), value) != kOn.end()) {
    decided = true;
    compositing = true;
    return true;
  }
  return false;
}

AccelerationChoice ChooseAcceleration(DisplayFacts const& facts) {
  bool decided = false;
  bool compositing = true;
  if (ParseAccelerationOverride(facts.override_text, decided, compositing) && decided) {
    return {compositing, std::string(kAccelerationOverrideVariable) + "=" + facts.override_text};
  }
  if (facts.software_forced) return {false, "LIBGL_ALWAYS_SOFTWARE asks for software rendering"};
  if (!facts.has_render_node) return {false, "no GPU render node (/dev/dri/renderD*)"};
  if (facts.window_system == WindowSystem::X11 && !facts.x11_direct_rendering) {
    return {false, "the X server offers no direct rendering (neither DRI3 nor DRI2)"};
  }
  return {true, "a GPU render node and a display that can use it"};
}

}  // namespace platform::react

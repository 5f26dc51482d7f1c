// Whether the web view composites its layers with GL, chosen from what the
// display offers.
//
// WebKit's GL compositing pays off on a GPU. On a software renderer (Mesa's
// llvmpipe behind Xvfb, Xvnc, X forwarded over ssh, a machine with no DRM
// render node) every composited frame is rasterised twice, once by the page
// and once more by the CPU standing in for a GPU: the first frame comes about
// twice as late and the web process holds a hundred megabytes more. There
// the view draws without compositing; on a GPU it keeps WebKit's default.
//
// The facts are cheap to get (environment lookups, one directory listing,
// two extension queries to the X server; about a millisecond in all) and none
// loads a GL driver: asking the driver for its renderer string would cost the
// very start-up time this is meant to save.
//
// TAVRONE_HARDWARE_ACCELERATION overrides the choice: "never" (or "0",
// "off") turns compositing off, "always" (or "1", "on") keeps it, "auto" or
// nothing decides from the display.
//
// Implemented in acceleration_policy.cpp.
#pragma once

#include <string>
#include <string_view>

namespace platform::react {

inline constexpr char kAccelerationOverrideVariable[] = "TAVRONE_HARDWARE_ACCELERATION";

enum class WindowSystem { Unknown, X11, Wayland };

struct DisplayFacts {
  // The override variable's text; empty when unset.
  std::string override_text;
  // LIBGL_ALWAYS_SOFTWARE asks Mesa for its software renderer.
  bool software_forced = false;
  // A DRM render node exists (/dev/dri/renderD*): the only way Mesa reaches
  // a GPU.
  bool has_render_node = false;
  WindowSystem window_system = WindowSystem::Unknown;
  // X11 only: the server offers DRI3 or DRI2, so clients may render directly
  // on the GPU. Xvfb, Xvnc and forwarded displays offer neither.
  bool x11_direct_rendering = false;
};

struct AccelerationChoice {
  bool compositing = true;
  // Why, for the debug log and for the user who asks.
  std::string reason;
};

// The choice for everything known so far. Before the display is open
// window_system is Unknown and only a choice to turn compositing off is
// final; with the display's facts the choice is final.
AccelerationChoice ChooseAcceleration(DisplayFacts const& facts);

// Parses the override; false when the text is not one of the known values.
// An empty text or "auto" leaves the choice to the display (decided == false).
bool ParseAccelerationOverride(std::string_view text, bool& decided, bool& compositing);

}  // namespace platform::react

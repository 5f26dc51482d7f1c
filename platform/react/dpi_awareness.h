// Per-monitor DPI awareness. The toolkit already scales each window for the
// monitor it is on, so there is nothing to switch on; the call stays so that
// start-up reads the same on every platform.
#pragma once

#include <cstdint>

namespace platform {

using DpiAwarenessContext = std::intptr_t;

inline constexpr DpiAwarenessContext kDpiAwarenessContextPerMonitorAwareV2 = -4;

inline bool SetProcessDpiAwarenessContext(DpiAwarenessContext) noexcept { return true; }

}  // namespace platform

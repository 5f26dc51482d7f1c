// Marks for the pick latency bench: with TAVRONE_PICK_STAGES set in the
// environment, each stage of a pick writes one line to stderr,
// "tavrone-pick-stage <stage> <milliseconds since the epoch>", so the bench
// can say where the time between the user's choice and the record goes.
// Without the variable a mark costs one branch.
//
// Header-only, so the picker library can mark the chooser's answer without
// linking the imaging library.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

namespace platform::imaging {

inline void MarkPickStage(char const* stage) noexcept {
  static bool const enabled = getenv("TAVRONE_PICK_STAGES") != nullptr;
  if (!enabled) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  fprintf(stderr, "tavrone-pick-stage %s %.3f\n", stage,
          static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6);
}

}  // namespace platform::imaging

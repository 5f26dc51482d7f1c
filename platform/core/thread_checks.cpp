/*
 * Tells the UI thread by its apartment and ends the process when a check fails.
 */
#include "platform/core/thread_checks.h"

#include <cstdio>
#include <cstdlib>

#include "platform/core/apartment.h"

namespace platform {

bool IsUiThread() noexcept { return CurrentApartment() == Apartment::SingleThreaded; }

void FailThreadCheck(char const* thread, std::source_location where) noexcept {
  std::fprintf(stderr, "%s:%u: %s runs on %s only, and was called on another thread\n", where.file_name(),
               static_cast<unsigned>(where.line()), where.function_name(), thread);
  // abort() need not flush open streams, so the message is pushed out first.
  std::fflush(stderr);
  std::abort();
}

}  // namespace platform

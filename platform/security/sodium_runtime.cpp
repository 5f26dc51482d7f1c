#include "platform/security/sodium_runtime.h"

#include <sodium.h>

#include "platform/core/platform_error.h"

namespace platform::security {

void EnsureSodium() {
  // A static's initialisation runs once, whatever the number of threads.
  static int const started = sodium_init();
  if (started < 0) ThrowStatus(status::fail, "libsodium could not be initialised");
}

}  // namespace platform::security

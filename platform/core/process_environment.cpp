#include "platform/core/process_environment.h"

#include <stdlib.h>

namespace platform {

void SettleProcessEnvironment() {
  // Only added, never replaced: the user's own setting wins.
  ::setenv(kVipsHomeVariable, kVipsHomeWithoutModules, 0);
}

}  // namespace platform

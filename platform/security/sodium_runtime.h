// libsodium is initialised once per process, by whichever caller comes
// first; every use of it goes through here first.
#pragma once

namespace platform::security {

// Raises the platform error when libsodium cannot start (no random source).
void EnsureSodium();

}  // namespace platform::security

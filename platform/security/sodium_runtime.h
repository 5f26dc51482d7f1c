// libsodium is initialised once per process, by whichever caller comes
// first; every use of it goes through here first.
//
// Implemented in sodium_runtime.cpp.
#pragma once

namespace platform::security {

// Raises the platform error when libsodium cannot start (no random source).
void EnsureSodium();

}  // namespace platform::security

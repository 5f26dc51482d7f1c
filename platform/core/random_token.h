// Unguessable tokens: the run's secret, the addresses of files handed to the
// page. Implemented in random_token.cpp.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// `bytes` bytes from the kernel's generator, as lower-case hex (twice as
// many characters). Throws PlatformError when the kernel gives none.
std::string RandomHexToken(std::size_t bytes);

}  // namespace platform

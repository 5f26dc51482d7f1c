/*
 * Draws random bytes from the Linux kernel and spells them out as lower-case hex text.
 */
#include "platform/core/random_token.h"

#include <sys/random.h>

#include <cerrno>
#include <vector>

#include "platform/core/platform_error.h"

namespace platform {

std::string RandomHexToken(std::size_t bytes) {
  std::vector<unsigned char> random(bytes);
  for (std::size_t have = 0; have < random.size();) {
    // getrandom may return fewer bytes than asked, so each pass continues after the bytes already
    // held.
    ssize_t got = getrandom(random.data() + have, random.size() - have, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ThrowErrno(errno);
    have += static_cast<std::size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * bytes);
  for (unsigned char byte : random) {
    // High digit first: 0x3f gives "3f".
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 15]);
  }
  return text;
}

}  // namespace platform

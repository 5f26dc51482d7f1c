// Conversions of buffers to text.
#pragma once

#include <string>

#include "platform/storage/buffer.h"

namespace platform::security {

class CryptographicBuffer {
 public:
  // The buffer's bytes in Base64: the standard alphabet, padded with "=", no
  // line breaks.
  static std::u16string EncodeToBase64String(storage::IBufferPtr buffer);
};

}  // namespace platform::security

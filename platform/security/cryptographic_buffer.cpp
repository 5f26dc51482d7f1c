#include "platform/security/cryptographic_buffer.h"

#include <glib.h>

#include <memory>

namespace platform::security {

std::u16string CryptographicBuffer::EncodeToBase64String(storage::IBufferPtr buffer) {
  if (!buffer || buffer->Length() == 0) return {};
  std::unique_ptr<gchar, decltype(&g_free)> text(g_base64_encode(buffer->data(), buffer->Length()), g_free);
  // The alphabet is ASCII, so each byte is one UTF-16 unit.
  std::string_view ascii(text.get());
  return std::u16string(ascii.begin(), ascii.end());
}

}  // namespace platform::security

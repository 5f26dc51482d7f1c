#include "platform/security/cryptographic_buffer.h"

#include <glib.h>

#include "platform/core/text.h"

namespace platform::security {
namespace {

// HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION).
constexpr hresult kNoUnicodeTranslation = status::from_win32(1113);
constexpr char kNoUnicodeTranslationMessage[] =
    "No mapping for the Unicode character exists in the target multi-byte code page.";

}  // namespace

bool IsWellFormedUtf8(std::string_view bytes) noexcept {
  auto const* at = reinterpret_cast<unsigned char const*>(bytes.data());
  auto const* end = at + bytes.size();
  while (at < end) {
    unsigned char lead = *at;
    if (lead < 0x80) {
      ++at;
      continue;
    }
    // The allowed range of the second byte follows from the lead byte; it is
    // what rules out overlong forms, surrogates and values past U+10FFFF.
    int trailing = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      trailing = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      trailing = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      trailing = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (end - at <= trailing) return false;
    if (at[1] < low || at[1] > high) return false;
    for (int i = 2; i <= trailing; ++i) {
      if (at[i] < 0x80 || at[i] > 0xBF) return false;
    }
    at += trailing + 1;
  }
  return true;
}

storage::IBufferPtr CryptographicBuffer::ConvertStringToBinary(std::u16string_view text,
                                                               BinaryStringEncoding encoding) {
  if (encoding != BinaryStringEncoding::Utf8) ThrowStatus(status::not_implemented);
  std::string bytes = Utf16ToUtf8(text);
  return storage::Buffer::FromBytes(
      {reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size()});
}

std::u16string CryptographicBuffer::ConvertBinaryToString(BinaryStringEncoding encoding,
                                                          storage::IBufferPtr buffer) {
  if (encoding != BinaryStringEncoding::Utf8) ThrowStatus(status::not_implemented);
  if (!buffer) ThrowStatus(status::pointer);
  std::string_view bytes = storage::BufferText(*buffer);
  if (!IsWellFormedUtf8(bytes)) ThrowStatus(kNoUnicodeTranslation, kNoUnicodeTranslationMessage);
  return Utf8ToUtf16(bytes);
}

std::u16string CryptographicBuffer::EncodeToBase64String(storage::IBufferPtr buffer) {
  if (!buffer) ThrowStatus(status::pointer);
  gchar* encoded = g_base64_encode(buffer->data(), buffer->Length());
  std::u16string text(encoded, encoded + std::char_traits<char>::length(encoded));
  g_free(encoded);
  return text;
}

}  // namespace platform::security

#include "platform/security/cryptographic_buffer.h"

#include <glib.h>

#include <optional>

#include "platform/core/glib_ptr.h"
#include "platform/core/text.h"

namespace platform::security {
namespace {

// HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION).
constexpr hresult kNoUnicodeTranslation = status::from_win32(1113);
constexpr char kNoUnicodeTranslationMessage[] =
    "No mapping for the Unicode character exists in the target multi-byte code page.";

}  // namespace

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

storage::IBufferPtr CryptographicBuffer::ConvertUtf8StringToBinary(std::string_view text) {
  // Well-formed text comes out as it went in; only the rest needs repairing.
  std::string repaired;
  if (!IsWellFormedUtf8(text)) {
    repaired = Utf16ToUtf8(Utf8ToUtf16(text));
    text = repaired;
  }
  return storage::Buffer::FromBytes({reinterpret_cast<std::uint8_t const*>(text.data()), text.size()});
}

storage::IBufferPtr CryptographicBuffer::ConvertUtf8StringToBinary(std::string&& text) {
  if (!IsWellFormedUtf8(text)) return ConvertUtf8StringToBinary(std::string_view(text));
  return storage::Buffer::Adopt(std::move(text));
}

std::string CryptographicBuffer::ConvertBinaryToUtf8String(storage::IBufferPtr buffer) {
  if (!buffer) ThrowStatus(status::pointer);
  if (std::optional<std::string> text = storage::Buffer::TakeText(buffer)) {
    if (!IsWellFormedUtf8(*text)) ThrowStatus(kNoUnicodeTranslation, kNoUnicodeTranslationMessage);
    return std::move(*text);
  }
  std::string_view bytes = storage::BufferText(*buffer);
  if (!IsWellFormedUtf8(bytes)) ThrowStatus(kNoUnicodeTranslation, kNoUnicodeTranslationMessage);
  return std::string(bytes);
}

std::u16string CryptographicBuffer::EncodeToBase64String(storage::IBufferPtr buffer) {
  if (!buffer) ThrowStatus(status::pointer);
  GFreePtr<gchar> encoded(g_base64_encode(buffer->data(), buffer->Length()));
  return std::u16string(encoded.get(), encoded.get() + std::char_traits<char>::length(encoded.get()));
}

}  // namespace platform::security

// Conversions between text and bytes.
//
// Implemented in cryptographic_buffer.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/storage/buffer.h"

namespace platform::security {

enum class BinaryStringEncoding : std::int32_t { Utf8 = 0, Utf16LE = 1, Utf16BE = 2 };

class CryptographicBuffer {
 public:
  // The text's bytes in the encoding. Only UTF-8 is offered; the others fail
  // with not implemented. Unpaired surrogates become U+FFFD.
  static storage::IBufferPtr ConvertStringToBinary(std::u16string_view text,
                                                   BinaryStringEncoding encoding);

  // The text whose bytes the buffer holds. Bytes that are not well-formed
  // UTF-8 fail with the system's "No mapping for the Unicode character
  // exists in the target multi-byte code page." rather than being repaired:
  // a value must come back exactly or not at all.
  static std::u16string ConvertBinaryToString(BinaryStringEncoding encoding,
                                               storage::IBufferPtr buffer);

  // The same two conversions for text that is UTF-8 on both sides, without
  // going through UTF-16: what ConvertStringToBinary(Utf8ToUtf16(text)) gives
  // (ill-formed sequences become U+FFFD), and the UTF-8 form of
  // ConvertBinaryToString (ill-formed bytes fail the same way).
  static storage::IBufferPtr ConvertUtf8StringToBinary(std::string_view text);
  // The same, taking the text's own bytes over when they need no repair.
  static storage::IBufferPtr ConvertUtf8StringToBinary(std::string&& text);
  // A buffer of text handed over as the only handle on it gives its bytes up
  // instead of having them copied.
  static std::string ConvertBinaryToUtf8String(storage::IBufferPtr buffer);

  // Standard alphabet, padded, no line breaks.
  static std::u16string EncodeToBase64String(storage::IBufferPtr buffer);
};


}  // namespace platform::security

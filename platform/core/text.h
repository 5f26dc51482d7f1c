// Text crosses between UTF-8 (module code, values for the script) and UTF-16
// (every platform call). Ill-formed input never fails: each maximal ill-formed
// subsequence becomes U+FFFD, as the platform's converters do.
//
// Implemented in text.cpp.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF), by the same decoder. Zero bytes are well-formed.
bool IsWellFormedUtf8(std::string_view bytes) noexcept;

}  // namespace platform

#include "platform/core/text.h"

#include <cstdint>
#include <cstring>

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
// What DecodeOne gives for an ill-formed sequence.
constexpr char32_t kIllFormed = 0xFFFFFFFF;

// Whether the 8 bytes at p are all ASCII: the common case of every
// conversion here, taken a word at a time.
inline bool EightAscii(unsigned char const* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return (word & 0x8080808080808080ull) == 0;
}

// The same for 32 bytes, four words folded into one test: the check of a
// long ASCII value runs at memory speed.
inline bool ThirtyTwoAscii(unsigned char const* p) {
  std::uint64_t words[4];
  std::memcpy(words, p, sizeof words);
  return ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ull) == 0;
}

// Decodes the sequence that starts at p[i] with a byte of 0x80 or above.
// Returns the index after it, with c the code point; for an ill-formed
// sequence, the index after its maximal ill-formed prefix, with c kIllFormed.
// The accepted range of the second byte keeps out overlong forms, surrogates
// and values above U+10FFFF (Unicode table 3-7).
inline std::size_t DecodeOne(unsigned char const* p, std::size_t n, std::size_t i, char32_t& c) {
  unsigned char b = p[i];
  int length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2, c = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3, c = b & 0x0F;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4, c = b & 0x07;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    c = kIllFormed;
    return i + 1;
  }
  std::size_t j = i + 1;
  for (int k = 1; k < length; ++k, ++j) {
    unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
    if (j >= n || p[j] < lo || p[j] > hi) {
      c = kIllFormed;
      return j;
    }
    c = (c << 6) | (p[j] & 0x3F);
  }
  return j;
}

inline char16_t* AppendUtf16(char16_t* out, char32_t c) {
  if (c < 0x10000) {
    *out++ = static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    *out++ = static_cast<char16_t>(0xD800 + (c >> 10));
    *out++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
  return out;
}

inline char* AppendUtf8(char* out, char32_t c) {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | (c >> 6));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (c >> 12));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (c >> 18));
    *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  // Never more code units than bytes.
  std::u16string out(text.size(), u'\0');
  char16_t* at = out.data();
  auto const* p = reinterpret_cast<unsigned char const*>(text.data());
  std::size_t const n = text.size();
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n && EightAscii(p + i)) {
      for (int k = 0; k < 8; ++k) *at++ = p[i + k];
      i += 8;
      continue;
    }
    if (p[i] < 0x80) {
      *at++ = p[i++];
      continue;
    }
    char32_t c;
    i = DecodeOne(p, n, i, c);
    // Each maximal ill-formed prefix becomes one replacement character.
    at = AppendUtf16(at, c == kIllFormed ? kReplacement : c);
  }
  out.resize(static_cast<std::size_t>(at - out.data()));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  // Never more than three bytes per code unit (a pair makes four of two).
  std::string out(text.size() * 3, '\0');
  char* at = out.data();
  std::size_t const n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Four ASCII code units at a time.
    while (i + 4 <= n) {
      std::uint64_t units;
      std::memcpy(&units, text.data() + i, sizeof units);
      if ((units & 0xFF80FF80FF80FF80ull) != 0) break;
      for (int k = 0; k < 4; ++k) *at++ = static_cast<char>(text[i + k]);
      i += 4;
    }
    if (i >= n) break;
    char32_t c = text[i];
    if (c < 0x80) {
      *at++ = static_cast<char>(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        ++i;
      } else {
        c = kReplacement;
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      c = kReplacement;
    }
    at = AppendUtf8(at, c);
  }
  out.resize(static_cast<std::size_t>(at - out.data()));
  return out;
}

bool IsWellFormedUtf8(std::string_view bytes) noexcept {
  auto const* p = reinterpret_cast<unsigned char const*>(bytes.data());
  std::size_t const n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    if (i + 32 <= n && ThirtyTwoAscii(p + i)) {
      i += 32;
      continue;
    }
    if (i + 8 <= n && EightAscii(p + i)) {
      i += 8;
      continue;
    }
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    char32_t c;
    i = DecodeOne(p, n, i, c);
    if (c == kIllFormed) return false;
  }
  return true;
}

}  // namespace platform

// The absolute URI a protocol activation carries.
//
// Implemented in uri.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

class Uri {
 public:
  // Parses an absolute URI ("scheme:" and the rest, RFC 3986). Text that is
  // not one raises the platform error invalid_argument.
  explicit Uri(std::u16string_view text);

  // Like the constructor, from UTF-8, but empty instead of raising.
  static std::optional<Uri> TryParse(std::string_view text);

  // The URI in its absolute, normalised form: scheme in lower case, escapes
  // of unreserved characters decoded, every other escape kept as given and
  // characters outside ASCII percent-encoded as UTF-8.
  std::u16string AbsoluteUri() const;
  std::string const& AbsoluteUriUtf8() const noexcept { return absolute_; }

 private:
  explicit Uri(std::string absolute) : absolute_(std::move(absolute)) {}

  std::string absolute_;
};

}  // namespace platform::foundation

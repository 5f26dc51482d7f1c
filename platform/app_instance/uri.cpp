#include "platform/app_instance/uri.h"

#include <glib.h>

#include <memory>

#include "platform/core/glib_ptr.h"
#include "platform/core/platform_error.h"
#include "platform/core/text.h"

namespace platform::foundation {
namespace {

using UriPtr = GUriPtr;

// Two parses. The strict one decides whether the text is an absolute URI at
// all: its escapes must decode to UTF-8 and every component must be
// well-formed. The encoded one gives the text to hand on: decoding every
// escape, as the strict parse does, would turn "a%2Fb" into "a/b" and
// "q=%26" into "q=&", changing what the link means.
std::optional<std::string> Normalise(std::string_view text) {
  // GUri reads C strings: an embedded NUL would cut the text short.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  std::string owned(text);
  UriPtr strict(g_uri_parse(owned.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!strict) return std::nullopt;
  UriPtr encoded(g_uri_parse(owned.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  if (!encoded) return std::nullopt;
  // Removing dot segments can leave a path that starts with "//" and no
  // authority ("x:a/..//b"); written out, that would read as a host, and GLib
  // refuses to write it.
  char const* path = g_uri_get_path(encoded.get());
  if (!g_uri_get_host(encoded.get()) && path[0] == '/' && path[1] == '/') return std::nullopt;
  GFreePtr<char> joined(g_uri_to_string(encoded.get()));
  if (!joined) return std::nullopt;
  return std::string(joined.get());
}

}  // namespace

Uri::Uri(std::u16string_view text) {
  std::optional<std::string> absolute = Normalise(Utf16ToUtf8(text));
  if (!absolute) ThrowStatus(status::invalid_argument);
  absolute_ = std::move(*absolute);
}

std::optional<Uri> Uri::TryParse(std::string_view text) {
  std::optional<std::string> absolute = Normalise(text);
  if (!absolute) return std::nullopt;
  return Uri(std::move(*absolute));
}

std::u16string Uri::AbsoluteUri() const { return Utf8ToUtf16(absolute_); }

}  // namespace platform::foundation

#include "platform/react/external_uri.h"

#include <gio/gio.h>

#include <cstdio>
#include <memory>

#include "platform/core/glib_ptr.h"
#include "platform/core/process_environment.h"

namespace platform::react {
namespace {

constexpr char kRefused[] =
    "Only http:, https: and mailto: addresses can be opened outside the application";

struct Launch {
  std::string uri;
  ExternalLaunchDone done;
  // Held until the launch has reported back.
  GObjectPtr<GAppLaunchContext> context;
};

hresult StatusFromLaunchError(GError const* error) {
  if (error->domain != G_IO_ERROR) return status::fail;
  switch (error->code) {
    case G_IO_ERROR_CANCELLED: return status::cancelled;
    case G_IO_ERROR_NOT_FOUND: return status::file_not_found;
    case G_IO_ERROR_NOT_SUPPORTED: return status::not_supported;
    case G_IO_ERROR_PERMISSION_DENIED: return status::access_denied;
    default: return status::fail;
  }
}

void OnLaunched(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
  GError* error = nullptr;
  hresult code = status::ok;
  std::string message;
  if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
    code = StatusFromLaunchError(error);
    message = TrimTrailingSpace(error->message);
    g_error_free(error);
  }
  if (launch->done) {
    launch->done(code, message);
  } else if (Failed(code)) {
    std::fprintf(stderr, "Cannot open %s: %s\n", launch->uri.c_str(), message.c_str());
  }
}

gboolean StartLaunch(gpointer data) {
  auto* launch = static_cast<Launch*>(data);
  // The handler (a browser, a mail program) gets the user's environment, not
  // the settings this process made for itself alone.
  launch->context.reset(g_app_launch_context_new());
  for (char const* name : VariablesOfThisProcessOnly()) g_app_launch_context_unsetenv(launch->context.get(), name);
  g_app_info_launch_default_for_uri_async(launch->uri.c_str(), launch->context.get(), nullptr, OnLaunched, launch);
  return G_SOURCE_REMOVE;
}

}  // namespace

bool IsExternalUri(std::string_view uri) noexcept {
  // An address is printable ASCII without spaces; anything else is not one
  // the handler should be asked to guess at.
  if (uri.empty()) return false;
  for (char c : uri) {
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f) return false;
  }
  std::string text(uri);
  GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!parsed) return false;
  // The parser keeps the scheme as written; the comparison is the URI rule's,
  // case-insensitive.
  char const* scheme = g_uri_get_scheme(parsed);
  char const* host = g_uri_get_host(parsed);
  bool web = g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0;
  // A web address without a host names nothing a browser could open.
  bool accepted = web ? host != nullptr && *host != '\0' : g_ascii_strcasecmp(scheme, "mailto") == 0;
  g_uri_unref(parsed);
  return accepted;
}

std::string WithoutMailAttachments(std::string_view uri) {
  std::string text(uri);
  if (text.size() < 7 || g_ascii_strncasecmp(text.c_str(), "mailto:", 7) != 0) return text;
  std::size_t query = text.find('?');
  if (query == std::string::npos) return text;
  std::size_t fragment = text.find('#', query);
  std::string tail = fragment == std::string::npos ? std::string() : text.substr(fragment);
  std::string kept;
  std::size_t at = query + 1, end = fragment == std::string::npos ? text.size() : fragment;
  while (at <= end) {
    std::size_t next = text.find('&', at);
    if (next == std::string::npos || next > end) next = end;
    std::string field = text.substr(at, next - at);
    // The name as the mail program reads it: percent-decoded, any case.
    std::string name = field.substr(0, field.find('='));
    GFreePtr<char> decoded(g_uri_unescape_string(name.c_str(), nullptr));
    std::string plain = decoded ? decoded.get() : name;
    for (char& c : plain) c = g_ascii_tolower(c);
    while (!plain.empty() && g_ascii_isspace(plain.back())) plain.pop_back();
    while (!plain.empty() && g_ascii_isspace(plain.front())) plain.erase(0, 1);
    bool attachment = plain == "attach" || plain == "attachment" || !decoded;
    if (!field.empty() && !attachment) kept += (kept.empty() ? "" : "&") + field;
    at = next + 1;
  }
  return text.substr(0, query) + (kept.empty() ? "" : "?" + kept) + tail;
}

void OpenExternally(std::string_view uri, ExternalLaunchDone done) {
  if (!IsExternalUri(uri)) ThrowStatus(status::invalid_argument, kRefused);
  auto* launch = new Launch{WithoutMailAttachments(uri), std::move(done), {}};
  // The launch reports back on the context it started from; the default one
  // is the UI thread's loop, which always runs while the app does.
  g_main_context_invoke(nullptr, StartLaunch, launch);
}

}  // namespace platform::react

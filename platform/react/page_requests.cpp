#include "platform/react/page_requests.h"

#include <libsoup/soup.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/core/glib_ptr.h"
#include "platform/core/thread_checks.h"
#include "platform/react/ui_thread_release.h"

namespace platform::react {
namespace {

// The arguments may be as long as a call's, and the rest of the body is
// short.
constexpr gsize kMaxBodyBytes = ScriptBridge::kMaxMessageBytes + 4096;

void Respond(WebKitURISchemeRequest* request, GBytes* bytes, char const* content_type, int status) {
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes))));
  webkit_uri_scheme_response_set_content_type(response.get(), content_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", content_type);
  soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  if (status != 200) webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void RespondWithText(WebKitURISchemeRequest* request, std::string text, char const* content_type, int status) {
  auto* owned = new std::string(std::move(text));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
  Respond(request, bytes, content_type, status);
  g_bytes_unref(bytes);
}

// The request's whole body, or nothing when it has none or it is too long.
std::optional<std::string> Body(WebKitURISchemeRequest* request) {
  GObjectPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) return std::nullopt;
  std::string body;
  char chunk[64 * 1024];
  for (;;) {
    gssize got = g_input_stream_read(stream.get(), chunk, sizeof chunk, nullptr, nullptr);
    if (got < 0) return std::nullopt;
    if (got == 0) return body;
    if (body.size() + static_cast<gsize>(got) > kMaxBodyBytes) return std::nullopt;
    body.append(chunk, static_cast<std::size_t>(got));
  }
}

// A synchronous call's request, held until its promise settles; one whose
// promise was dropped unanswered is let go of on the UI thread.
struct HeldRequest {
  GObjectPtr<WebKitURISchemeRequest> request;
};

void ReleaseHeldRequest(HeldRequest* held) { DeleteOnUiThread(held, held->request != nullptr); }

}  // namespace

void AnswerSyncCall(WebKitURISchemeRequest* request, ScriptBridge& bridge) {
  TAVRONE_CHECK_ON_UI_THREAD();
  char const* method = webkit_uri_scheme_request_get_http_method(request);
  std::optional<std::string> body = method && std::string_view(method) == "POST" ? Body(request) : std::nullopt;
  nlohmann::json parsed = body ? nlohmann::json::parse(*body, nullptr, false) : nlohmann::json();
  body.reset();
  bool shaped = parsed.is_array() && parsed.size() == 4 && parsed[0].is_string() && parsed[1].is_string() &&
                parsed[2].is_string() && parsed[3].is_array();
  if (!shaped || !bridge.Admits(parsed[0].get_ref<std::string const&>())) {
    RespondWithText(request, "Forbidden\n", "text/plain; charset=utf-8", 403);
    return;
  }
  ScriptBridge::Message message;
  message.secret = std::move(parsed[0].get_ref<std::string&>());
  message.kind = "call";
  message.module = std::move(parsed[1].get_ref<std::string&>());
  message.method = std::move(parsed[2].get_ref<std::string&>());
  message.args = std::move(parsed[3]);
  auto pending = std::shared_ptr<HeldRequest>(
      new HeldRequest{GObjectPtr<WebKitURISchemeRequest>(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)))},
      ReleaseHeldRequest);
  bridge.Receive(std::move(message), [pending](bool resolved, nlohmann::json value) {
    nlohmann::json answer = nlohmann::json::array({resolved, std::move(value)});
    RespondWithText(pending->request.get(), answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                    "application/json", 200);
    // Answered on the UI thread: let go of it here, since the reply itself
    // may be destroyed last on the module thread.
    pending->request.reset();
  });
}

void RespondWithBuffer(WebKitURISchemeRequest* request, storage::IBufferPtr bytes, char const* content_type) {
  auto* owned = new storage::IBufferPtr(std::move(bytes));
  GBytes* wrapped = g_bytes_new_with_free_func(
      (*owned)->data(), (*owned)->Length(), [](gpointer data) { delete static_cast<storage::IBufferPtr*>(data); },
      owned);
  Respond(request, wrapped, content_type, 200);
  g_bytes_unref(wrapped);
}

}  // namespace platform::react

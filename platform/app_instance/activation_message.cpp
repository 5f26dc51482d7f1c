#include "platform/app_instance/activation_message.h"

#include <glib.h>

#include "platform/core/platform_error.h"
#include "platform/core/text.h"

namespace platform::app_lifecycle::wire {
namespace {

void AppendU32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<char>((value >> shift) & 0xFF));
  }
}

std::uint32_t ReadU32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
  }
  return value;
}

bool IsUtf8WithoutNul(std::string_view text) {
  return text.find('\0') == std::string_view::npos &&
         g_utf8_validate_len(text.data(), text.size(), nullptr);
}

// The activation of one kind and its text; empty when they do not make one.
AppActivationArguments ParseActivation(std::uint32_t kind, std::string_view text) {
  if (!IsUtf8WithoutNul(text)) return nullptr;
  switch (static_cast<ExtendedActivationKind>(kind)) {
    case ExtendedActivationKind::Launch:
      if (!text.empty()) return nullptr;
      return AppActivationArguments::ForLaunch();
    case ExtendedActivationKind::File:
      if (text.empty() || text.front() != '/') return nullptr;
      return AppActivationArguments::ForFile(Utf8ToUtf16(text));
    case ExtendedActivationKind::Protocol:
      if (std::optional<foundation::Uri> uri = foundation::Uri::TryParse(text)) {
        return AppActivationArguments::ForProtocol(std::move(*uri));
      }
      return nullptr;
  }
  return nullptr;
}

}  // namespace

std::string EncodeRequest(AppActivationArguments const& arguments) {
  std::string text;
  switch (arguments.Kind()) {
    case ExtendedActivationKind::Launch:
      break;
    case ExtendedActivationKind::File:
      text = Utf16ToUtf8(arguments.Data().as<app_model::IFileActivatedEventArgs>()->Path());
      break;
    case ExtendedActivationKind::Protocol:
      text = arguments.Data().as<app_model::IProtocolActivatedEventArgs>()->Uri().AbsoluteUriUtf8();
      break;
    default:
      ThrowStatus(status::invalid_argument, "this activation kind cannot be redirected");
  }
  if (text.size() > kMaxBodyLength - kKindLength) {
    ThrowStatus(status::invalid_argument, "the activation is too long to redirect");
  }
  std::string token = arguments.LaunchToken();
  if (!IsLaunchToken(token) || kKindLength + kTokenLengthLength + token.size() + text.size() > kMaxBodyLength) {
    token.clear();
  }
  std::size_t body_length = kKindLength + text.size() + (token.empty() ? 0 : kTokenLengthLength + token.size());
  std::string message(token.empty() ? kRequestMagic : kTokenRequestMagic);
  AppendU32(message, static_cast<std::uint32_t>(body_length));
  AppendU32(message, static_cast<std::uint32_t>(arguments.Kind()));
  if (!token.empty()) {
    AppendU32(message, static_cast<std::uint32_t>(token.size()));
    message += token;
  }
  message += text;
  return message;
}

std::optional<std::uint32_t> ParseRequestHeader(std::string_view header) noexcept {
  if (header.size() != kHeaderLength) return std::nullopt;
  std::string_view magic = header.substr(0, kRequestMagic.size());
  if (magic != kRequestMagic && magic != kTokenRequestMagic) return std::nullopt;
  std::uint32_t length = ReadU32(header.substr(kRequestMagic.size()));
  if (length < kKindLength || length > kMaxBodyLength) return std::nullopt;
  return length;
}

AppActivationArguments ParseRequest(std::string_view message) {
  if (message.size() < kHeaderLength) return nullptr;
  std::optional<std::uint32_t> length = ParseRequestHeader(message.substr(0, kHeaderLength));
  if (!length || message.size() - kHeaderLength != *length) return nullptr;
  std::string_view body = message.substr(kHeaderLength);
  std::uint32_t kind = ReadU32(body);
  std::string_view rest = body.substr(kKindLength);
  std::string_view token;
  if (message.substr(0, kTokenRequestMagic.size()) == kTokenRequestMagic) {
    if (rest.size() < kTokenLengthLength) return nullptr;
    std::uint32_t token_length = ReadU32(rest);
    rest.remove_prefix(kTokenLengthLength);
    if (token_length > rest.size()) return nullptr;
    token = rest.substr(0, token_length);
    // A launch checks its token before it sends it: this one came from
    // something else.
    if (!IsLaunchToken(token)) return nullptr;
    rest.remove_prefix(token_length);
  }
  AppActivationArguments arguments = ParseActivation(kind, rest);
  if (!arguments || token.empty()) return arguments;
  return arguments.WithLaunchToken(token);
}

}  // namespace platform::app_lifecycle::wire

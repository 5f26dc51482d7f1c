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
  std::string message(kRequestMagic);
  AppendU32(message, static_cast<std::uint32_t>(kKindLength + text.size()));
  AppendU32(message, static_cast<std::uint32_t>(arguments.Kind()));
  message += text;
  return message;
}

std::optional<std::uint32_t> ParseRequestHeader(std::string_view header) noexcept {
  if (header.size() != kHeaderLength || header.substr(0, kRequestMagic.size()) != kRequestMagic) {
    return std::nullopt;
  }
  std::uint32_t length = ReadU32(header.substr(kRequestMagic.size()));
  if (length < kKindLength || length > kMaxBodyLength) return std::nullopt;
  return length;
}

AppActivationArguments ParseRequestBody(std::string_view body) {
  if (body.size() < kKindLength || body.size() > kMaxBodyLength) return nullptr;
  std::uint32_t kind = ReadU32(body);
  std::string_view text = body.substr(kKindLength);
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

AppActivationArguments ParseRequest(std::string_view message) {
  if (message.size() < kHeaderLength) return nullptr;
  std::optional<std::uint32_t> length = ParseRequestHeader(message.substr(0, kHeaderLength));
  if (!length || message.size() - kHeaderLength != *length) return nullptr;
  return ParseRequestBody(message.substr(kHeaderLength));
}

}  // namespace platform::app_lifecycle::wire

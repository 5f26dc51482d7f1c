#include "host/activation_handler.h"

#include <cstdio>
#include <string>

#include "platform/core/platform_error.h"
#include "platform/core/text.h"

#include "modules/protocol/tav_protocol.h"

namespace tavrone {

using platform::app_lifecycle::AppActivationArguments;
using platform::app_lifecycle::ExtendedActivationKind;
using platform::app_model::IProtocolActivatedEventArgs;

std::string WhyLinkRefused(std::u16string_view url) {
  for (char16_t c : url) {
    if (c < 0x20 || c == 0x7F)
      return "a link with control characters in it cannot open the application";
  }
  std::u16string_view scheme = url.substr(0, url.find(u':'));
  std::u16string_view own = kOwnLinkScheme;
  bool same = scheme.size() == own.size() && scheme.size() < url.size();
  for (std::size_t i = 0; same && i < scheme.size(); ++i) {
    char16_t c = scheme[i];
    same = (c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c) == own[i];
  }
  if (same) return {};
  std::string named = scheme.size() == url.size() || scheme.size() > 32
                          ? std::string("other")
                          : platform::Utf16ToUtf8(scheme) + ":";
  return "only tavrone: links open the application, not " + named + " links";
}

void CheckLaunchLink(AppActivationArguments const& args) {
  if (args.Kind() != ExtendedActivationKind::Protocol) return;
  std::string why =
      WhyLinkRefused(args.Data().as<IProtocolActivatedEventArgs>()->Uri().AbsoluteUri());
  if (!why.empty()) platform::ThrowStatus(platform::status::invalid_argument, why);
}

bool HandleActivation(AppActivationArguments const& args) noexcept {
  try {
    if (args.Kind() != ExtendedActivationKind::Protocol) return false;
    auto protocol = args.Data().as<IProtocolActivatedEventArgs>();
    std::u16string url = protocol->Uri().AbsoluteUri();
    if (std::string why = WhyLinkRefused(url); !why.empty()) {
      std::fprintf(stderr, "tavrone: a link was dropped: %s\n", why.c_str());
      return false;
    }
    DeliverUrl(url);
    return true;
  } catch (...) {
    // A redirected activation that cannot be read is dropped; the running
    // application is not affected.
    return false;
  }
}

}  // namespace tavrone

// What the main instance does with an activation a later launch redirected
// to it.
//
// Implemented in activation_handler.cpp.
#pragma once

#include <string>
#include <string_view>

#include "platform/app_instance/app_instance.h"

namespace tavrone {

// The application's own link scheme: only its links are passed on.
inline constexpr char16_t kOwnLinkScheme[] = u"tavrone";

// Why a link cannot open the application (another scheme, or control
// characters such as a raw newline anywhere in it), or empty when it can.
std::string WhyLinkRefused(std::u16string_view url);

// Raises the platform error (invalid argument) with WhyLinkRefused's text
// when this process was launched with a link that cannot open the
// application, so the launch fails before it reaches the main instance.
void CheckLaunchLink(platform::app_lifecycle::AppActivationArguments const& args);

// Passes the URL of a protocol activation to the deep-link bridge; every
// other kind is ignored, and a link WhyLinkRefused refuses is dropped with a
// line on stderr. Whatever fails drops this one activation. True when a link
// went to the app.
bool HandleActivation(platform::app_lifecycle::AppActivationArguments const& args) noexcept;

}  // namespace tavrone

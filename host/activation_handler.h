// What the main instance does with an activation a later launch redirected
// to it.
#pragma once

#include "platform/app_instance/app_instance.h"

namespace tavrone {

// Passes the URL of a protocol activation to the deep-link bridge; every
// other kind is ignored. Whatever fails drops this one activation.
void HandleActivation(platform::app_lifecycle::AppActivationArguments const& args) noexcept;

}  // namespace tavrone

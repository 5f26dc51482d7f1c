#include "host/activation_handler.h"

#include <string>

#include "modules/protocol/tav_protocol.h"

namespace tavrone {

using platform::app_lifecycle::AppActivationArguments;
using platform::app_lifecycle::ExtendedActivationKind;
using platform::app_model::IProtocolActivatedEventArgs;

void HandleActivation(AppActivationArguments const& args) noexcept {
  try {
    if (args.Kind() != ExtendedActivationKind::Protocol) return;
    auto protocol = args.Data().as<IProtocolActivatedEventArgs>();
    std::u16string url = protocol->Uri().AbsoluteUri();
    DeliverUrl(url);
  } catch (...) {
    // A redirected activation that cannot be read is dropped; the running
    // application is not affected.
  }
}

}  // namespace tavrone

// Opening an address outside the application: the desktop's default handler
// for its scheme (the browser, the mail client) gets it, through GIO's
// default-handler launch, which goes through the desktop portal when the
// process is sandboxed.
//
// Only three schemes are ever handed over: http, https and mailto (in any
// letter case). Every other one (file:, data:, javascript:, the app's own
// scheme, tavrone: and any unknown scheme) is refused, because whatever runs
// in the page may choose the address, and a local file or a scheme handler
// of another program is a door out of the page that the app never needs.
//
//   OpenExternally("https://example.org/a?b#c");      // the browser opens it
//   OpenExternally("file:///etc/passwd");             // throws invalid_argument
//
// The address must be written as the web view hands addresses out: printable
// ASCII, no spaces (international names and paths percent- or
// punycode-encoded).
//
// Any thread. A refused or malformed address throws PlatformError with
// status::invalid_argument before anything happens; its message names the
// schemes that are allowed. An accepted address is launched on the process's
// default GLib main context (the UI thread's loop), so the launch finishes
// after the call has returned; `done`, when given, is called there once, with
// status::ok or the launch's failure (its status and GIO's message). Without
// `done` a failed launch is written to stderr, since nobody else would hear
// of it.
//
// Implemented in external_uri.cpp.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/core/platform_error.h"

namespace platform::react {

using ExternalLaunchDone = std::function<void(hresult code, std::string const& message)>;

// True when OpenExternally would hand the address over rather than refuse it.
bool IsExternalUri(std::string_view uri) noexcept;

// Mail programs that honour a mailto: address's attach= or attachment=
// field attach the local file it names, so whatever chose the address could
// send the user's files away: OpenExternally hands mailto: addresses over
// without those fields (whatever their letter case or percent-encoding).
std::string WithoutMailAttachments(std::string_view uri);

void OpenExternally(std::string_view uri, ExternalLaunchDone done = {});

}  // namespace platform::react

// The page, the error page and the bridge script, built into the library
// from host_page.html, error_page.html and bridge.js.
#pragma once

namespace platform::react {

extern char const kHostPage[];
extern char const kErrorPage[];
extern char const kBridgeScript[];

}  // namespace platform::react

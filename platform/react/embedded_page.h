// The pages and the bridge script, built into the library from
// host_page.html, error_page.html, webview_frame.html and bridge.js.
#pragma once

namespace platform::react {

extern char const kHostPage[];
extern char const kErrorPage[];
extern char const kBridgeScript[];
extern char const kWebViewFramePage[];

}  // namespace platform::react

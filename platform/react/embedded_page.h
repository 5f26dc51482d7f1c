// The pages and the bridge script, built into the library from
// host_page.html, error_page.html and bridge.js.
//
// Implemented in the embedded_page.cpp that embed.cmake writes into the build
// folder.
#pragma once

namespace platform::react {

extern char const kHostPage[];
extern char const kErrorPage[];
extern char const kBridgeScript[];

}  // namespace platform::react

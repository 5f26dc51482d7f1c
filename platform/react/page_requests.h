// Requests of the app's origin that the host answers from memory rather
// than from the Bundle folder.
//
// Synchronous calls. A module method the script must wait for without
// returning to its event loop (a package's synchronous function, such as
// expo-secure-store's getItem) is one synchronous POST from the page's glue
// to kSyncCallPath, whose body is the JSON text
//
//   [secret, module, method, [arguments]]
//
// and whose answer is the JSON text [resolved, value]: the call's result,
// or its rejection {code, message, userInfo}. The call is an ordinary one
// to the module (on the module thread, settling its promise); only the page
// waits. A body without this run's secret, or that arrives while the page
// is not the app's, is answered 403 and reaches no module.
//
// Implemented in page_requests.cpp.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/react/script_bridge.h"
#include "platform/storage/buffer.h"

namespace platform::react {

inline constexpr char kSyncCallPath[] = "/.tavrone/call";

// UI thread: answers the request now or once the call has settled.
void AnswerSyncCall(WebKitURISchemeRequest* request, ScriptBridge& bridge);

// Answers with the bytes as they are (no copy), with the content type.
void RespondWithBuffer(WebKitURISchemeRequest* request, storage::IBufferPtr bytes, char const* content_type);

}  // namespace platform::react

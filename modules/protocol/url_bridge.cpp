// The bridge between activation threads and the script.
//
// Activations arrive on platform threads from the moment the main instance
// subscribes, long before any script runs, so the state lives here,
// process-wide, under one lock: the context of the latest initialisation and
// the pending URL. A URL that arrives while no context is stored replaces the
// pending one; once a context is stored every URL is emitted at once, and
// "ready" hands out only what arrived before. The lock is never held while
// calling into the host: emission works on a counted copy of the context,
// "ready" resolves after moving the pending URL out.
//
// The state is never destroyed: activation threads may still deliver while
// the process exits. A delivery that fails (memory, the host refusing the
// event) drops that one URL, as the activation handler promises; the
// application goes on.
#include <mutex>
#include <optional>

#include "modules/protocol/tav_protocol.h"
#include "platform/core/text.h"

namespace tavrone {
namespace {

constexpr char16_t kUrlEvent[] = u"url";

struct BridgeState {
  ReactContext context;
  std::optional<std::u16string> pending_url;
};

constinit std::mutex g_bridge_lock;

// Made on first use, under the lock; never destroyed.
BridgeState& State() {
  static BridgeState* const state = new BridgeState;
  return *state;
}

}  // namespace

void TavProtocol::Initialize(ReactContext const& context) noexcept {
  ReactContext previous;
  {
    std::lock_guard lock(g_bridge_lock);
    previous = std::exchange(State().context, context);
  }
  // The replaced context is released outside the lock.
}

void TavProtocol::ready(ReactPromise<JSValue> promise) noexcept {
  std::optional<std::u16string> url;
  {
    std::lock_guard lock(g_bridge_lock);
    url = std::exchange(State().pending_url, std::nullopt);
  }
  if (url) {
    promise.Resolve(JSValue(platform::Utf16ToUtf8(*url)));
  } else {
    promise.Resolve(JSValue(nullptr));
  }
}

void DeliverUrl(std::u16string const& url) noexcept {
  try {
    std::unique_lock lock(g_bridge_lock);
    BridgeState& state = State();
    if (!state.context) {
      state.pending_url = url;
      return;
    }
    ReactContext context = state.context;
    lock.unlock();

    JSValue payload(JSValue::Object{{"url", JSValue(platform::Utf16ToUtf8(url))}});
    context.EmitJSEvent(
        TavProtocol::kEventEmitterName, kUrlEvent,
        platform::react::MakeDelegate<platform::react::IJSValueWriterPtr const&>(
            [payload = std::move(payload)](platform::react::IJSValueWriterPtr const& writer) {
              WriteValue(*writer, payload);
            }));
  } catch (...) {
    // This URL is lost; the next one is delivered as usual.
  }
}

}  // namespace tavrone

// The bridge between activation threads and the script.
//
// Activations arrive on platform threads from the moment the main instance
// subscribes, long before any script runs, so the state lives here,
// process-wide, under one lock: the context of the latest initialisation and
// the links waiting for the script. A link waits while no context is stored,
// and behind any link already waiting, so links reach the script in the
// order they arrived. "ready" answers with the first waiting link (or null)
// and then sends each of the others as a "url" event; once none waits, every
// link is sent at once. At most kMaxWaitingLinks wait; a link past that is
// dropped with a line on stderr, never silently. The lock is never held
// while calling into the host: emission works on a counted copy of the
// context, and one caller at a time sends what waits.
//
// The state is never destroyed: activation threads may still deliver while
// the process exits. A delivery that fails (memory, the host refusing the
// event) drops that one URL, as the activation handler promises; the
// application goes on.
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>

#include "modules/protocol/tav_protocol.h"
#include "platform/core/text.h"

namespace tavrone {
namespace {

constexpr char16_t kUrlEvent[] = u"url";

// Links handed over before the script asks for them: as many as a user could
// click in the seconds a start-up takes, many times over, and small enough
// that a flood of launches costs little.
constexpr std::size_t kMaxWaitingLinks = 64;

struct BridgeState {
  ReactContext context;
  std::deque<std::u16string> waiting;  // in the order they arrived
  bool sending = false;                // someone is sending what waits
};

constinit std::mutex g_bridge_lock;

// Made on first use, under the lock; never destroyed.
BridgeState& State() {
  static BridgeState* const state = new BridgeState;
  return *state;
}

void Emit(ReactContext const& context, std::u16string const& url) noexcept {
  try {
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

// Sends the waiting links one by one, oldest first, including any that
// arrive meanwhile; the caller has set `sending` under the lock.
void SendWaiting(ReactContext context) noexcept {
  for (;;) {
    std::u16string url;
    {
      std::lock_guard lock(g_bridge_lock);
      BridgeState& state = State();
      if (state.waiting.empty()) {
        state.sending = false;
        return;
      }
      url = std::move(state.waiting.front());
      state.waiting.pop_front();
    }
    Emit(context, url);
  }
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
  ReactContext context;
  {
    std::lock_guard lock(g_bridge_lock);
    BridgeState& state = State();
    if (!state.waiting.empty() && !state.sending) {
      url = std::move(state.waiting.front());
      state.waiting.pop_front();
      // The others follow the answer, in order.
      if (!state.waiting.empty() && state.context) {
        state.sending = true;
        context = state.context;
      }
    }
  }
  if (url) {
    promise.Resolve(JSValue(platform::Utf16ToUtf8(*url)));
  } else {
    promise.Resolve(JSValue(nullptr));
  }
  if (context) SendWaiting(std::move(context));
}

void DeliverUrl(std::u16string const& url) noexcept {
  try {
    ReactContext context;
    {
      std::lock_guard lock(g_bridge_lock);
      BridgeState& state = State();
      if (!state.context || !state.waiting.empty() || state.sending) {
        if (state.waiting.size() >= kMaxWaitingLinks) {
          std::fprintf(
              stderr,
              "tavrone: a link was dropped: %zu links are already waiting for the application\n",
              kMaxWaitingLinks);
          return;
        }
        state.waiting.push_back(url);
        return;
      }
      context = state.context;
    }
    Emit(context, url);
  } catch (...) {
    // This URL is lost; the next one is delivered as usual.
  }
}

}  // namespace tavrone

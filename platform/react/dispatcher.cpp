#include "platform/react/dispatcher.h"

namespace platform::react {

void UIThreadDispatcher::Post(ReactDispatcherCallback const& callback) {
  if (!callback) ThrowStatus(status::pointer);
  // The callback's status has nobody left to go to once it has run.
  thread_->Post([callback] { (void)callback->Invoke(); });
}

}  // namespace platform::react

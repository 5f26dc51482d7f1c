#include "platform/react/react_context.h"

namespace platform::react {

std::uint64_t ReactCoreInjection::GetTopLevelWindowId(ReactPropertyBag const& properties) {
  std::int64_t value = 0;
  if (!properties || !properties.Handle()->TryGetInt64(kTopLevelWindowIdName, value)) return 0;
  return static_cast<std::uint64_t>(value);
}

void ReactCoreInjection::SetTopLevelWindowId(ReactPropertyBag const& properties,
                                             std::uint64_t window_id) {
  properties.Handle()->SetInt64(kTopLevelWindowIdName, static_cast<std::int64_t>(window_id));
}

}  // namespace platform::react

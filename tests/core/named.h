// The interface of the test classes, shared by the test and its libraries.
#pragma once

#include "platform/core/com_ptr.h"

namespace tavrone::testing {

struct INamed : virtual platform::IInspectable {
  virtual char const* Library() const noexcept = 0;
};

}  // namespace tavrone::testing

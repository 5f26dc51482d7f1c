// What a call that should fail failed with, for tests of refusals.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/core/platform_error.h"

namespace tavrone::testing {

// The message of the platform error the call raises; fails the test when it
// raises none.
template <class F>
std::string ErrorOf(F call) {
  try {
    call();
  } catch (platform::PlatformError const& error) {
    return error.message();
  }
  ADD_FAILURE() << "no platform error";
  return {};
}

}  // namespace tavrone::testing

// An X display for tests that open windows: the one in DISPLAY when it
// answers, else a private Xvfb for the life of the test program.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

namespace tavrone::testing {

class XvfbDisplay : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

 private:
  pid_t server_ = -1;
};

}  // namespace tavrone::testing

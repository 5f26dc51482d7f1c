// An X display for tests that open windows: a private Xvfb for the life of
// the test program. Never the one in DISPLAY: ctest runs suites side by side,
// and on a shared display another suite's window (Xvfb has no window manager,
// so every window sits at the top left) takes a click or a key meant for
// this one, and a screenshot holds the whole display while it copies.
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

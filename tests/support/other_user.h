// A second user on the same machine, for tests that play an attacker or a
// neighbour: "nobody", reached through setpriv. Only root can become another
// user; elsewhere such tests are skipped with the reason.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavrone::testing {

struct OtherUser {
  uid_t uid = 0;
  gid_t gid = 0;

  // The command line that runs argv as this user, with no supplementary
  // groups.
  std::vector<std::string> Command(std::vector<std::string> argv) const;

  // Runs the shell command as this user and waits; its exit status (-1 when
  // it could not run or was killed).
  int Shell(std::string const& command) const;

  // Runs body in a child process that has become this user; the child's exit
  // status is what body returns (-1 when it could not become the user or
  // did not exit).
  int Run(std::function<int()> const& body) const;
};

// The other user, or empty with why_not saying what is missing (not root, no
// user nobody, no setpriv).
std::optional<OtherUser> FindOtherUser(std::string* why_not);

}  // namespace tavrone::testing

// Skips the test unless another user is at hand; declares `name` as it.
#define TAVRONE_REQUIRE_OTHER_USER(name)                         \
  std::string name##_missing;                                    \
  auto name##_found = ::tavrone::testing::FindOtherUser(&name##_missing); \
  if (!name##_found) GTEST_SKIP() << name##_missing;             \
  ::tavrone::testing::OtherUser const name = *name##_found

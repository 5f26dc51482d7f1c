#include <cstdio>

#include "platform/core/apartment.h"

// The process entry. Its arguments are never read: activation arguments come
// from the platform.
int main(int, char**) {
  platform::InitializeMultiThreaded();
  std::fputs("tavrone: the window host is not part of this build yet\n", stderr);
  return 0;
}

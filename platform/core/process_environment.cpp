#include "platform/core/process_environment.h"

#include <stdlib.h>

#include <string_view>

namespace platform {

void SettleProcessEnvironment() {
  // Only added, never replaced: the user's own setting wins.
  ::setenv(kVipsHomeVariable, kVipsHomeWithoutModules, 0);
}

std::vector<char const*> VariablesOfThisProcessOnly() {
  std::vector<char const*> names;
  // Nobody else names that folder, so the value says who set it.
  char const* vips_home = ::getenv(kVipsHomeVariable);
  if (vips_home && std::string_view(vips_home) == kVipsHomeWithoutModules) names.push_back(kVipsHomeVariable);
  return names;
}

}  // namespace platform

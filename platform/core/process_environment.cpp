#include "platform/core/process_environment.h"

#include <stdlib.h>

#include <cstring>
#include <iterator>
#include <string_view>

namespace platform {

namespace {

// Written only while the process has one thread; read afterwards.
bool g_owned[std::size(kReservedVariables)] = {};

}  // namespace

void SettleProcessEnvironment() {
  // Only added, never replaced: the user's own setting wins.
  ::setenv(kVipsHomeVariable, kVipsHomeWithoutModules, 0);
  for (std::size_t i = 0; i < std::size(kReservedVariables); ++i) {
    ReservedVariable const& variable = kReservedVariables[i];
    char const* value = ::getenv(variable.name);
    // Settling twice (tests do) keeps a slot already ours.
    g_owned[i] = !value || (g_owned[i] && std::strcmp(value, variable.neutral) == 0);
    if (!value) ::setenv(variable.name, variable.neutral, 0);
  }
}

bool OwnsReservedVariable(char const* name) {
  for (std::size_t i = 0; i < std::size(kReservedVariables); ++i) {
    if (std::strcmp(kReservedVariables[i].name, name) == 0) return g_owned[i];
  }
  return false;
}

std::vector<char const*> VariablesOfThisProcessOnly() {
  std::vector<char const*> names;
  // Nobody else names that folder, so the value says who set it.
  char const* vips_home = ::getenv(kVipsHomeVariable);
  if (vips_home && std::string_view(vips_home) == kVipsHomeWithoutModules) names.push_back(kVipsHomeVariable);
  // Whatever a reserved slot of ours holds now, the user had not set it.
  for (std::size_t i = 0; i < std::size(kReservedVariables); ++i) {
    if (g_owned[i]) names.push_back(kReservedVariables[i].name);
  }
  return names;
}

}  // namespace platform

#include "platform/core/process_environment.h"

#include <stdlib.h>
#include <sys/utsname.h>

#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

namespace platform {

namespace {

// Written only while the process has one thread; read afterwards.
bool g_owned[std::size(kReservedVariables)] = {};
// The registry this process named; empty when the user's own stands.
std::string g_gst_registry;
std::string g_launch_token;

// The launcher's variables for the startup notification, in the order their
// window systems are tried: a launcher sets only its own.
constexpr char const* kLaunchTokenVariables[] = {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"};

// The registry file GStreamer itself would use; empty when there is no home
// to find it in.
std::string GstRegistry() {
  if (char const* own = ::getenv("GST_REGISTRY_1_0"); own && *own) return own;
  std::string cache;
  if (char const* xdg = ::getenv("XDG_CACHE_HOME"); xdg && *xdg) {
    cache = xdg;
  } else if (char const* home = ::getenv("HOME"); home && *home) {
    cache = std::string(home) + "/.cache";
  } else {
    return {};
  }
  // GStreamer names the file after the processor it was built for, which is
  // the machine's.
  utsname machine{};
  if (::uname(&machine) != 0) return {};
  return cache + "/gstreamer-1.0/registry." + machine.machine + ".bin";
}

}  // namespace

void SettleProcessEnvironment() {
  for (char const* name : kLaunchTokenVariables) {
    char const* value = ::getenv(name);
    if (value && *value && g_launch_token.empty()) g_launch_token = value;
    ::unsetenv(name);
  }
  // Only added, never replaced: the user's own setting wins.
  ::setenv(kVipsHomeVariable, kVipsHomeWithoutModules, 0);
  char const* registry = ::getenv(kGstRegistryVariable);
  if (!registry || (!g_gst_registry.empty() && g_gst_registry == registry)) {
    g_gst_registry = GstRegistry();
    if (!g_gst_registry.empty()) ::setenv(kGstRegistryVariable, g_gst_registry.c_str(), 1);
  } else {
    g_gst_registry.clear();
  }
  for (std::size_t i = 0; i < std::size(kReservedVariables); ++i) {
    ReservedVariable const& variable = kReservedVariables[i];
    char const* value = ::getenv(variable.name);
    // Settling twice (tests do) keeps a slot already ours.
    g_owned[i] = !value || (g_owned[i] && std::strcmp(value, variable.neutral) == 0);
    if (!value) ::setenv(variable.name, variable.neutral, 0);
  }
}

std::string const& LaunchToken() { return g_launch_token; }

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
  if (!g_gst_registry.empty()) names.push_back(kGstRegistryVariable);
  // Whatever a reserved slot of ours holds now, the user had not set it.
  for (std::size_t i = 0; i < std::size(kReservedVariables); ++i) {
    if (g_owned[i]) names.push_back(kReservedVariables[i].name);
  }
  return names;
}

}  // namespace platform

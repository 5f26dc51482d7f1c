#include "platform/security/secret_service.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace platform::security {
namespace {

// Whether the session gives a bus at all: without one there is no Secret
// Service, and libsecret need not be loaded to learn it.
bool SessionBusGiven() {
  if (char const* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
  char const* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat info {};
  return ::stat((std::string(runtime) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace

com_ptr<ISecretService> OpenSecretService() {
  if (!SessionBusGiven()) return nullptr;
  try {
    return ActivateInstance<ISecretService>(kSecretServiceClassName);
  } catch (PlatformError const&) {
    return nullptr;
  }
}

}  // namespace platform::security

#include "modules/registry/module_registration.h"

namespace tavrone {
namespace {
constinit ModuleRegistration const* g_head = nullptr;
}  // namespace

ModuleRegistration const* ModuleRegistration::Head() noexcept { return g_head; }

void ModuleRegistration::Link() noexcept {
  next_ = g_head;
  g_head = this;
}

}  // namespace tavrone

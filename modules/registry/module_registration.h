// The module registration list: one static record per module, linked into a
// process-wide singly linked list by static initializers before main runs,
// read-only afterwards. Each new record becomes the head, so the list reads
// in the reverse of the linking order.
//
// Implemented in module_registration.cpp.
#pragma once

#include "modules/registry/module_provider.h"

namespace tavrone {

class ModuleRegistration {
 public:
  // Constant-initialised: the record holds its name and a null next before
  // any code runs.
  constexpr explicit ModuleRegistration(char16_t const* module_name) noexcept
      : module_name_(module_name) {}
  ModuleRegistration(ModuleRegistration const&) = delete;
  ModuleRegistration& operator=(ModuleRegistration const&) = delete;

  // A new provider for this record's module.
  virtual platform::react::ReactModuleProvider MakeModuleProvider() const = 0;

  char16_t const* ModuleName() const noexcept { return module_name_; }
  ModuleRegistration const* Next() const noexcept { return next_; }

  static ModuleRegistration const* Head() noexcept;

  // Makes the record the head of the list. Called once per record, by a
  // static initializer.
  void Link() noexcept;

 protected:
  ~ModuleRegistration() = default;

 private:
  char16_t const* module_name_;
  ModuleRegistration const* next_ = nullptr;
};

// Defines the registration record of a module class: <Class>_ModuleRegistration.
#define TAVRONE_MODULE_REGISTRATION(Class)                                                 \
  class Class##_ModuleRegistration final : public ::tavrone::ModuleRegistration {          \
   public:                                                                                 \
    constexpr Class##_ModuleRegistration() noexcept                                        \
        : ModuleRegistration(Class::kModuleName) {}                                        \
    ::platform::react::ReactModuleProvider MakeModuleProvider() const override {           \
      return ::tavrone::MakeModuleProvider<Class>();                                       \
    }                                                                                      \
  }

}  // namespace tavrone

// A platform library for the class-name tests. Each build answers with its
// own name, so a test can tell which library served a class.
#include <string>

#include "platform/core/activation.h"
#include "platform/core/text.h"
#include "tests/core/named.h"

namespace {

using tavrone::testing::INamed;

class Named final : public platform::Implements<INamed> {
 public:
  char const* Library() const noexcept override { return LIBRARY_NAME; }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) platform::hresult DllGetActivationFactory(
    char16_t const* class_name, platform::IActivationFactory** factory) {
  std::string name = platform::Utf16ToUtf8(class_name);
  std::string const library = LIBRARY_NAME;
  // Tavrone.Test offers Gadget and Other; Tavrone.Test.Widgets only Gadget.
  bool offered = name == "Tavrone.Test.Widgets.Gadget" ||
                 (library == "Tavrone.Test" && name == "Tavrone.Test.Widgets.Other");
  if (!offered) {
    *factory = nullptr;
    return platform::status::class_not_registered;
  }
  *factory = platform::make<platform::DefaultActivationFactory<Named>>().detach();
  return platform::status::ok;
}

// Runtime classes are obtained by class name. A class is looked up in the
// process's table of built-in classes first; failing that, in a library named
// after the class's namespace: the name is cut at its last "." again and
// again, ".so" appended, longest first ("A.B.C" -> "A.B.so", then "A.so").
// Each candidate is looked for beside the executable, then on the default
// library search path, and asked through its one exported function
// (kActivationFactoryExport). The first library that yields the factory stays
// loaded; the others are closed again.
//
// This is how the heavy platform areas (toolkit, web view, imaging) load only
// in a process that uses them.
//
// Implemented in activation.cpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/com_ptr.h"

namespace platform {

struct IActivationFactory : virtual IInspectable {
  // A new instance of the class, made with its default constructor.
  virtual hresult ActivateInstance(IInspectable** instance) noexcept = 0;
};

// Signature of the function every platform library exports:
// extern "C" hresult DllGetActivationFactory(char16_t const* class_name,
//                                             IActivationFactory** factory);
// It answers class_not_registered for a class it does not know.
using GetActivationFactoryFunction = hresult (*)(char16_t const* class_name,
                                                 IActivationFactory** factory);
inline constexpr char kActivationFactoryExport[] = "DllGetActivationFactory";

// Adds a class to the built-in table; later lookups of the name find it
// without loading any library.
void RegisterBuiltinClass(std::u16string_view class_name, com_ptr<IActivationFactory> factory);

// The class's factory; a class no table or library knows raises the platform
// error class_not_registered naming the class and the libraries tried.
com_ptr<IActivationFactory> GetActivationFactory(std::u16string_view class_name);

// A new instance of the named class, as the interface asked for.
template <class T>
com_ptr<T> ActivateInstance(std::u16string_view class_name) {
  IInspectable* raw = nullptr;
  CheckStatus(GetActivationFactory(class_name)->ActivateInstance(&raw));
  com_ptr<IInspectable> instance(raw, take_ownership);
  return instance.as<T>();
}

// The library file names tried for a class, in order ("A.B.so", "A.so").
std::vector<std::string> LibraryCandidatesFor(std::u16string_view class_name);

// The directory of the running executable, without a trailing separator.
std::string ExecutableDirectory();

// A factory that makes instances with T's default constructor; what a
// platform library's export usually hands out.
template <class T>
class DefaultActivationFactory final : public Implements<IActivationFactory> {
 public:
  hresult ActivateInstance(IInspectable** instance) noexcept override {
    try {
      *instance = static_cast<IInspectable*>(make<T>().detach());
      return status::ok;
    } catch (...) {
      *instance = nullptr;
      return StatusFromCurrentException();
    }
  }
};

}  // namespace platform

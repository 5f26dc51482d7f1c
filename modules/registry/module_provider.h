// How a module class becomes a module the host can create: the wrapper that
// holds an instance, and the provider that makes one and declares its
// members to the module builder.
//
// A module class declares its members in a static template
//   template <class Members> static void DeclareMembers(Members& members);
// calling members.Method(u"name", &Class::member) and
// members.Initializer(&Class::member) in declaration order. It knows nothing
// else of the host.
#pragma once

#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "modules/registry/argument_reader.h"
#include "modules/registry/react_promise.h"
#include "platform/react/react_context.h"

namespace tavrone {

using platform::react::ReactContext;

// Holds one module instance for the host; the instance lives as long as the
// host keeps a reference to the wrapper.
template <class T>
class ReactNonAbiValue final : public platform::Implements<platform::react::IReactNonAbiValue> {
 public:
  ReactNonAbiValue() : value_() {}
  void* GetPtr() const noexcept override { return const_cast<T*>(&value_); }
  T& Value() noexcept { return value_; }

 private:
  T value_;
};

// Declares the members of one instance to the module builder. Methods are
// added at once; initializers wait until every member has been seen.
template <class T>
class ModuleMembers {
 public:
  ModuleMembers(platform::react::IReactModuleBuilderPtr builder, T* instance)
      : builder_(std::move(builder)), instance_(instance) {}

  template <class R, class... A>
  void Method(std::u16string_view name, R (T::*member)(A...) noexcept) {
    static_assert(sizeof...(A) >= 1, "a promise method takes its promise last");
    using All = std::tuple<std::decay_t<A>...>;
    builder_->AddMethod(name, platform::react::MethodReturnType::Promise,
                        MakeMethodDelegate<R, All>(member, std::make_index_sequence<sizeof...(A) - 1>{}));
  }

  void Initializer(void (T::*member)(ReactContext const&) noexcept) {
    T* instance = instance_;
    initializers_.push_back(platform::react::MakeDelegate<platform::react::IReactContextPtr const&>(
        [instance, member](platform::react::IReactContextPtr const& context) {
          ReactContext held(context);
          (instance->*member)(held);
        }));
  }

  // After the last member: the pending initializers, then the script-engine
  // initializers (no module has one).
  void Finish() {
    for (auto const& initializer : initializers_) builder_->AddInitializer(initializer);
  }

 private:
  template <class R, class All, class M, std::size_t... I>
  platform::react::MethodDelegate MakeMethodDelegate(M member, std::index_sequence<I...>) {
    using Promise = std::tuple_element_t<sizeof...(I), All>;
    T* instance = instance_;
    return platform::react::MakeDelegate<
        platform::react::IJSValueReaderPtr const&, platform::react::IJSValueWriterPtr const&,
        MethodResultCallback const&, MethodResultCallback const&>(
        [instance, member](platform::react::IJSValueReaderPtr const& reader,
                           platform::react::IJSValueWriterPtr const& writer,
                           MethodResultCallback const& resolve, MethodResultCallback const& reject) {
          [[maybe_unused]] auto args = ReadArguments<std::tuple_element_t<I, All>...>(*reader);
          Promise promise(writer, resolve, reject);
          (instance->*member)(std::move(std::get<I>(args))..., promise);
        });
  }

  platform::react::IReactModuleBuilderPtr builder_;
  T* instance_;
  std::vector<platform::react::InitializerDelegate> initializers_;
};

// The provider of module T: each call makes a new instance and declares its
// members to the builder it is given.
template <class T>
platform::react::ReactModuleProvider MakeModuleProvider() {
  using namespace platform::react;
  return MakeDelegate<IReactModuleBuilderPtr const&, platform::com_ptr<platform::IInspectable>&>(
      [](IReactModuleBuilderPtr const& builder, platform::com_ptr<platform::IInspectable>& result) {
        auto wrapper = platform::make<ReactNonAbiValue<T>>();
        ModuleMembers<T> members(builder, &wrapper->Value());
        T::DeclareMembers(members);
        members.Finish();
        result = wrapper;
      });
}

}  // namespace tavrone

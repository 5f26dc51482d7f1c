// The module side of the React host: the interfaces through which native
// modules are announced to the host and through which script calls, results
// and events travel.
//
// Two directions, two conventions. Interfaces the host implements and the
// modules call (builders, reader, writer, context, dispatcher, property bag)
// raise the platform error when they fail, like any platform call. Interfaces
// the modules implement and the host calls (package provider, module
// provider, delegates, callbacks) are no-throw and answer a status: whatever
// reaches such a boundary is turned into a status there, never passed on.
//
// The host's side is implemented in script_bridge.cpp (builders, context),
// json_value.cpp (reader, writer), dispatcher.cpp and property_bag.cpp; the
// modules' side by modules/registry.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/core/apartment.h"
#include "platform/core/com_ptr.h"

namespace platform::react {

// The kinds of a script value, numbered as the script host numbers them.
enum class JSValueType : std::int32_t {
  Null = 0,
  Object = 1,
  Array = 2,
  String = 3,
  Boolean = 4,
  Int64 = 5,
  Double = 6,
};

enum class MethodReturnType : std::int32_t {
  Void = 0,
  Callback = 1,
  TwoCallbacks = 2,
  Promise = 3,
};

// Reads one script value tree. Containers are walked item by item: after
// GetNextArrayItem or GetNextObjectProperty answers true, the reader stands on
// that item, which is read by the getter of its kind or entered as a
// container.
struct IJSValueReader : virtual IInspectable {
  virtual JSValueType ValueType() = 0;
  virtual bool GetNextObjectProperty(std::u16string& property_name) = 0;
  virtual bool GetNextArrayItem() = 0;
  virtual std::u16string GetString() = 0;
  virtual bool GetBoolean() = 0;
  virtual std::int64_t GetInt64() = 0;
  virtual double GetDouble() = 0;
};

// Writes one script value tree, in document order.
struct IJSValueWriter : virtual IInspectable {
  virtual void WriteNull() = 0;
  virtual void WriteBoolean(bool value) = 0;
  virtual void WriteInt64(std::int64_t value) = 0;
  virtual void WriteDouble(double value) = 0;
  virtual void WriteString(std::u16string_view value) = 0;
  virtual void WriteObjectBegin() = 0;
  virtual void WritePropertyName(std::u16string_view name) = 0;
  virtual void WriteObjectEnd() = 0;
  virtual void WriteArrayBegin() = 0;
  virtual void WriteArrayEnd() = 0;
};

// What the host's own reader and writer offer besides: strings as the UTF-8
// they hold, so text that is UTF-8 on both sides of the bridge is not made
// UTF-16 only to be made UTF-8 again. Callers ask for these with try_as (or
// a dynamic_cast) and fall back to the UTF-16 calls. GetStringUtf8 hands the
// item's text over: read it once; WriteStringUtf8 takes the text over, so a
// caller that is done with it moves it in.
struct IJSValueReaderUtf8 : virtual IInspectable {
  virtual std::string GetStringUtf8() = 0;
};
struct IJSValueWriterUtf8 : virtual IInspectable {
  virtual void WriteStringUtf8(std::string value) = 0;
};

// A delegate: a counted object with one no-throw operation answering a
// status.
template <class... Args>
struct IDelegate : virtual IInspectable {
  virtual hresult Invoke(Args... args) noexcept = 0;
};

template <class... Args>
using Delegate = com_ptr<IDelegate<Args...>>;

namespace detail {
template <class F, class... Args>
class LambdaDelegate final : public Implements<IDelegate<Args...>> {
 public:
  explicit LambdaDelegate(F body) : body_(std::move(body)) {}
  hresult Invoke(Args... args) noexcept override {
    try {
      body_(args...);
      return status::ok;
    } catch (...) {
      return StatusFromCurrentException();
    }
  }

 private:
  F body_;
};
}  // namespace detail

// A delegate whose body may throw; what escapes becomes the returned status.
template <class... Args, class F>
Delegate<Args...> MakeDelegate(F body) {
  return make<detail::LambdaDelegate<F, Args...>>(std::move(body));
}

// Calls a delegate as a platform call: a failing status raises the error.
template <class... Args, class... Passed>
void InvokeDelegate(Delegate<Args...> const& delegate, Passed&&... args) {
  if (!delegate) ThrowStatus(status::pointer);
  CheckStatus(delegate->Invoke(std::forward<Passed>(args)...));
}

using IJSValueReaderPtr = com_ptr<IJSValueReader>;
using IJSValueWriterPtr = com_ptr<IJSValueWriter>;

// Called with the writer that holds the result of a method call.
using MethodResultCallback = Delegate<IJSValueWriterPtr const&>;
// Writes the arguments of an event.
using JSValueArgWriter = Delegate<IJSValueWriterPtr const&>;
// Runs a script call: argument reader, result writer, resolve, reject.
using MethodDelegate = Delegate<IJSValueReaderPtr const&, IJSValueWriterPtr const&,
                                MethodResultCallback const&, MethodResultCallback const&>;
// Work posted to the UI thread.
using ReactDispatcherCallback = Delegate<>;

// An object the host holds for a module without knowing its type.
struct IReactNonAbiValue : virtual IInspectable {
  virtual void* GetPtr() const noexcept = 0;
};

struct IReactDispatcher : virtual IInspectable {
  virtual bool HasThreadAccess() = 0;
  // The callback runs once, later, on the dispatcher's thread; if it never
  // runs it is released.
  virtual void Post(ReactDispatcherCallback const& callback) = 0;
};

// Named values of one script instance, shared by the host and the modules.
struct IReactPropertyBag : virtual IInspectable {
  // The stored number, or nullopt-like false when the name holds none.
  virtual bool TryGetInt64(std::u16string_view name, std::int64_t& value) = 0;
  virtual void SetInt64(std::u16string_view name, std::int64_t value) = 0;
  // An object the host shares with the modules; null when the name holds
  // none.
  virtual com_ptr<IInspectable> GetObject(std::u16string_view name) = 0;
  virtual void SetObject(std::u16string_view name, com_ptr<IInspectable> value) = 0;
  virtual void Remove(std::u16string_view name) = 0;
};

struct IReactContext : virtual IInspectable {
  virtual com_ptr<IReactPropertyBag> Properties() = 0;
  // Empty when the instance has no UI thread.
  virtual com_ptr<IReactDispatcher> UIDispatcher() = 0;
  // Callable from any thread: the script's emitter registered under
  // emitter_name raises event_name with the arguments the writer writes. The
  // host opens an array around the writer's output, so each value the
  // writer writes is one argument of the event.
  virtual void EmitJSEvent(std::u16string_view emitter_name, std::u16string_view event_name,
                           JSValueArgWriter const& args) = 0;
};

using IReactContextPtr = com_ptr<IReactContext>;
using InitializerDelegate = Delegate<IReactContextPtr const&>;
// Script-engine level initializers; none of the modules has one.
using JsiInitializerDelegate = Delegate<IReactContextPtr const&>;

struct IReactModuleBuilder : virtual IInspectable {
  virtual void AddInitializer(InitializerDelegate const& initializer) = 0;
  virtual void AddJsiInitializer(JsiInitializerDelegate const& initializer) = 0;
  virtual void AddMethod(std::u16string_view name, MethodReturnType return_type,
                         MethodDelegate const& method) = 0;
};

using IReactModuleBuilderPtr = com_ptr<IReactModuleBuilder>;

// Called whenever the host needs an instance of a module; answers the module
// object (an IReactNonAbiValue) through its second argument.
using ReactModuleProvider = Delegate<IReactModuleBuilderPtr const&, com_ptr<IInspectable>&>;

struct IReactPackageBuilder : virtual IInspectable {
  virtual void AddTurboModule(std::u16string_view name, ReactModuleProvider const& provider) = 0;
};

struct IReactPackageProvider : virtual IInspectable {
  // The package operation: announces the package's modules.
  virtual hresult CreatePackage(com_ptr<IReactPackageBuilder> const& builder) noexcept = 0;
};

}  // namespace platform::react

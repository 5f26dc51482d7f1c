// Stands in for ReactNativeWebView.so in the end-to-end layouts: the same
// class name, plus a module the shipped build does not have, "TavTest":
//   echo(value)            resolves with the value it was given
//   emitFromThread(event, payload)
//                          emits (event, payload, "native") through
//                          "RCTDeviceEventEmitter" from a thread of its own,
//                          then resolves with null
#include <thread>

#include "modules/registry/module_provider.h"
#include "platform/core/activation.h"
#include "platform/core/text.h"

namespace {

using namespace platform::react;
using tavrone::JSValue;
using tavrone::ReactPromise;

// Builds a loadable package around one script-callable module. The exported factory function hands
// out the package provider, whose CreatePackage registers "TavTest"; the module's builder delegate
// then connects the method names to a TavTest object. A call arrives as a reader, a writer and two
// callbacks: the arguments are read into one JSValue, and a promise made from the writer and
// callbacks carries the answer back. The initializer has to run before emitFromThread, because it
// supplies the context that events go out through.
class TavTest {
 public:
  void Initialize(tavrone::ReactContext const& context) noexcept { context_ = context; }

  void echo(ReactPromise<JSValue> promise, JSValue value) noexcept { promise.Resolve(std::move(value)); }

  void emitFromThread(ReactPromise<JSValue> promise, std::string event, JSValue payload) noexcept {
    // The thread outlives this call, so it takes its own context, promise, event and payload and
    // never touches the module. It is detached, so nothing waits for it.
    std::thread([context = context_, promise, event = std::move(event), payload = std::move(payload)] {
      context.EmitJSEvent(u"RCTDeviceEventEmitter", platform::Utf8ToUtf16(event),
                          MakeDelegate<IJSValueWriterPtr const&>([payload](IJSValueWriterPtr const& writer) {
                            tavrone::WriteValue(*writer, payload);
                            writer->WriteString(u"native");
                          }));
      // Resolved after EmitJSEvent has returned, so a script that awaits the promise knows the
      // emit was made.
      promise.Resolve(JSValue(nullptr));
    }).detach();
  }

 private:
  tavrone::ReactContext context_;
};

// The module frame reads typed arguments only; this module takes whole
// values, so it declares its members by hand.
ReactModuleProvider MakeTavTestProvider() {
  return MakeDelegate<IReactModuleBuilderPtr const&, platform::com_ptr<platform::IInspectable>&>(
      [](IReactModuleBuilderPtr const& builder, platform::com_ptr<platform::IInspectable>& result) {
        // The wrapper owns the TavTest, and the delegates below capture only a plain pointer into
        // it. Whoever receives the result must keep it for as long as those delegates can be
        // called.
        auto wrapper = platform::make<tavrone::ReactNonAbiValue<TavTest>>();
        TavTest* module = &wrapper->Value();
        builder->AddInitializer(MakeDelegate<IReactContextPtr const&>(
            [module](IReactContextPtr const& context) { module->Initialize(tavrone::ReactContext(context)); }));
        // Turns a body taking module, promise and argument getter into a method delegate, so that
        // each method below states only which arguments it wants.
        auto method = [module](auto body) {
          return MakeDelegate<IJSValueReaderPtr const&, IJSValueWriterPtr const&,
                              MethodResultCallback const&, MethodResultCallback const&>(
              [module, body](IJSValueReaderPtr const& reader, IJSValueWriterPtr const& writer,
                             MethodResultCallback const& resolve, MethodResultCallback const& reject) {
                JSValue args = tavrone::ReadValue(*reader);
                // Null when the arguments are not an array; each arg(i) then gives a default
                // JSValue, as it does for an index past the end.
                JSValue::Array const* list = args.TryGetArray();
                // Each argument is taken once, and moves out of the list.
                auto arg = [list](size_t i) {
                  return list && i < list->size() ? std::move(const_cast<JSValue&>((*list)[i])) : JSValue();
                };
                body(*module, ReactPromise<JSValue>(writer, resolve, reject), arg);
              });
        };
        builder->AddMethod(u"echo", MethodReturnType::Promise,
                           method([](TavTest& m, ReactPromise<JSValue> p, auto arg) { m.echo(p, arg(0)); }));
        builder->AddMethod(u"emitFromThread", MethodReturnType::Promise,
                           method([](TavTest& m, ReactPromise<JSValue> p, auto arg) {
                             // Kept in a local because the string pointer on the next line points
                             // into it. A name that is not a string becomes an empty event name.
                             JSValue name = arg(0);
                             std::string const* event = name.TryGetString();
                             m.emitFromThread(p, event ? *event : "", arg(1));
                           }));
        result = wrapper;
      });
}

class TestPackageProvider final : public platform::Implements<IReactPackageProvider> {
 public:
  platform::hresult CreatePackage(platform::com_ptr<IReactPackageBuilder> const& builder) noexcept override {
    try {
      builder->AddTurboModule(u"TavTest", MakeTavTestProvider());
      return platform::status::ok;
    } catch (...) {
      return platform::StatusFromCurrentException();
    }
  }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) platform::hresult DllGetActivationFactory(
    char16_t const* class_name, platform::IActivationFactory** factory) noexcept {
  *factory = nullptr;
  if (std::u16string_view(class_name) != u"ReactNativeWebView.ReactPackageProvider") {
    return platform::status::class_not_registered;
  }
  // Nothing may be thrown out of this noexcept C function, so a failure becomes a status. On
  // success detach() leaves the reference with the caller.
  try {
    *factory = platform::make<platform::DefaultActivationFactory<TestPackageProvider>>().detach();
    return platform::status::ok;
  } catch (...) {
    return platform::StatusFromCurrentException();
  }
}

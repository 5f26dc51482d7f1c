// TavStore driven the way the host drives it: made by its module provider,
// called through its method delegates with arguments read from JSON by the
// real reader, settled through a recording writer.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "modules/registry/module_provider.h"
#include "modules/store/tav_store.h"
#include "platform/core/text.h"
#include "tests/support/recording_writer.h"

namespace tavrone::testing {

// How a call ended: resolved with a value, or rejected with a message.
struct Outcome {
  bool resolved = false;
  nlohmann::json value;  // the resolved value
  nlohmann::json error;  // the rejection object: code, message, userInfo
  std::string message;   // the rejection's message

  static Outcome Value(nlohmann::json value) { return {true, std::move(value), {}, {}}; }
  static Outcome Rejection(std::string message) { return {false, {}, {}, std::move(message)}; }
  friend bool operator==(Outcome const& a, Outcome const& b) {
    return a.resolved == b.resolved && (a.resolved ? a.value == b.value : a.message == b.message);
  }
  friend std::ostream& operator<<(std::ostream& out, Outcome const& outcome) {
    if (outcome.resolved) return out << "resolved " << outcome.value.dump();
    return out << "rejected \"" << outcome.message << "\"";
  }
};

// One call in flight. Wait() must be called before it goes.
class PendingCall {
 public:
  PendingCall() = default;
  PendingCall(PendingCall const&) = delete;
  PendingCall& operator=(PendingCall const&) = delete;

  Outcome Wait() {
    std::unique_lock lock(mutex_);
    settled_.wait(lock, [&] { return settlements_ > 0; });
    Outcome outcome;
    outcome.resolved = recorder_.resolved > 0;
    if (outcome.resolved) {
      outcome.value = recorder_.Result();
    } else {
      outcome.error = recorder_.Result();
      outcome.message = outcome.error.value("message", "");
    }
    return outcome;
  }

  // Whether the promise has been settled already.
  bool Settled() {
    std::lock_guard lock(mutex_);
    return settlements_ > 0;
  }

  CallRecorder& recorder() { return recorder_; }
  MethodResultCallback resolve = MakeDelegate<IJSValueWriterPtr const&>(
      [this](IJSValueWriterPtr const& writer) { Settle(recorder_.resolve, writer); });
  MethodResultCallback reject = MakeDelegate<IJSValueWriterPtr const&>(
      [this](IJSValueWriterPtr const& writer) { Settle(recorder_.reject, writer); });

 private:
  void Settle(MethodResultCallback const& recorded, IJSValueWriterPtr const& writer) {
    InvokeDelegate(recorded, writer);
    std::lock_guard lock(mutex_);
    ++settlements_;
    settled_.notify_all();
  }

  CallRecorder recorder_;
  std::mutex mutex_;
  std::condition_variable settled_;
  int settlements_ = 0;
};

class StoreModule {
 public:
  StoreModule() {
    auto builder = platform::make<MethodTable>();
    platform::com_ptr<platform::IInspectable> module;
    platform::CheckStatus(MakeModuleProvider<TavStore>()->Invoke(IReactModuleBuilderPtr(builder), module));
    module_ = module;
    methods_ = builder->methods;
  }

  // Starts the method with the arguments (a JSON array) as the script
  // would; returns once the method call has returned.
  std::unique_ptr<PendingCall> Start(std::string const& method, nlohmann::json arguments) {
    auto call = std::make_unique<PendingCall>();
    auto reader = platform::make<JsonValueReader>(std::move(arguments));
    InvokeDelegate(methods_.at(method), IJSValueReaderPtr(reader),
                   IJSValueWriterPtr(call->recorder().writer), call->resolve, call->reject);
    return call;
  }

  Outcome Call(std::string const& method, nlohmann::json arguments) {
    return Start(method, std::move(arguments))->Wait();
  }

 private:
  class MethodTable final : public platform::Implements<IReactModuleBuilder> {
   public:
    void AddInitializer(InitializerDelegate const&) override {}
    void AddJsiInitializer(JsiInitializerDelegate const&) override {}
    void AddMethod(std::u16string_view name, MethodReturnType, MethodDelegate const& method) override {
      methods[platform::Utf16ToUtf8(name)] = method;
    }
    std::map<std::string, MethodDelegate> methods;
  };

  platform::com_ptr<platform::IInspectable> module_;
  std::map<std::string, MethodDelegate> methods_;
};

}  // namespace tavrone::testing

// Fakes at the seam to the React host: a writer that records its calls, a
// callback that records what it was handed, a context that records events.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/react/json_value.h"
#include "platform/react/module_interfaces.h"
#include "platform/react/property_bag.h"

namespace tavrone::testing {

using namespace platform::react;

// Records each call as one line: "ArrayBegin", "String:abc", "Name:code", ...
class RecordingWriter final : public platform::Implements<IJSValueWriter> {
 public:
  void WriteNull() override { Add("Null"); }
  void WriteBoolean(bool value) override { Add(value ? "Boolean:true" : "Boolean:false"); }
  void WriteInt64(std::int64_t value) override { Add("Int64:" + std::to_string(value)); }
  void WriteDouble(double value) override { Add("Double:" + std::to_string(value)); }
  void WriteString(std::u16string_view value) override;
  void WriteObjectBegin() override { Add("ObjectBegin"); }
  void WritePropertyName(std::u16string_view name) override;
  void WriteObjectEnd() override { Add("ObjectEnd"); }
  void WriteArrayBegin() override { Add("ArrayBegin"); }
  void WriteArrayEnd() override { Add("ArrayEnd"); }

  std::vector<std::string> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void Add(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

// Counts its calls; can be told to fail.
class RecordingCallback {
 public:
  MethodResultCallback Make(std::vector<std::string>* log, std::string name) {
    return MakeDelegate<IJSValueWriterPtr const&>([this, log, name](IJSValueWriterPtr const&) {
      ++calls;
      if (log) log->push_back(name);
    });
  }
  std::atomic<int> calls{0};
};

// The three things a method call is handed, with a JSON writer so the
// settled value can be read back.
struct CallRecorder {
  platform::com_ptr<JsonValueWriter> writer = platform::make<JsonValueWriter>();
  std::atomic<int> resolved{0};
  std::atomic<int> rejected{0};
  MethodResultCallback resolve = MakeDelegate<IJSValueWriterPtr const&>(
      [this](IJSValueWriterPtr const&) { ++resolved; });
  MethodResultCallback reject = MakeDelegate<IJSValueWriterPtr const&>(
      [this](IJSValueWriterPtr const&) { ++rejected; });

  // The single element of the written array.
  nlohmann::json Result() const { return writer->Value().at(0); }
};

// A context whose events are recorded as JSON: [emitter, event, args...].
class RecordingContext final : public platform::Implements<IReactContext> {
 public:
  platform::com_ptr<IReactPropertyBag> Properties() override { return properties_; }
  platform::com_ptr<IReactDispatcher> UIDispatcher() override { return dispatcher_; }
  void EmitJSEvent(std::u16string_view emitter_name, std::u16string_view event_name,
                   JSValueArgWriter const& args) override;

  void SetDispatcher(platform::com_ptr<IReactDispatcher> dispatcher) { dispatcher_ = dispatcher; }
  // The next EmitJSEvent raises the platform error instead of recording.
  void FailNextEmission() {
    std::lock_guard lock(mutex_);
    fail_next_ = true;
  }
  std::vector<nlohmann::json> Events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<nlohmann::json> events_;
  bool fail_next_ = false;
  platform::com_ptr<IReactPropertyBag> properties_ = platform::make<PropertyBag>();
  platform::com_ptr<IReactDispatcher> dispatcher_;
};

}  // namespace tavrone::testing

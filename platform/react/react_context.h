// Counted handles over the host's context objects, as module code uses them.
//
// Implemented in react_context.cpp.
#pragma once

#include <cstdint>

#include "platform/react/module_interfaces.h"

namespace platform::react {

class ReactDispatcher {
 public:
  ReactDispatcher() = default;
  explicit ReactDispatcher(com_ptr<IReactDispatcher> handle) : handle_(std::move(handle)) {}

  explicit operator bool() const noexcept { return static_cast<bool>(handle_); }
  com_ptr<IReactDispatcher> const& Handle() const noexcept { return handle_; }
  bool HasThreadAccess() const { return handle_->HasThreadAccess(); }
  void Post(ReactDispatcherCallback const& callback) const { handle_->Post(callback); }

 private:
  com_ptr<IReactDispatcher> handle_;
};

class ReactPropertyBag {
 public:
  ReactPropertyBag() = default;
  explicit ReactPropertyBag(com_ptr<IReactPropertyBag> handle) : handle_(std::move(handle)) {}

  explicit operator bool() const noexcept { return static_cast<bool>(handle_); }
  com_ptr<IReactPropertyBag> const& Handle() const noexcept { return handle_; }

 private:
  com_ptr<IReactPropertyBag> handle_;
};

class ReactContext {
 public:
  ReactContext() = default;
  explicit ReactContext(com_ptr<IReactContext> handle) : handle_(std::move(handle)) {}

  explicit operator bool() const noexcept { return static_cast<bool>(handle_); }
  com_ptr<IReactContext> const& Handle() const noexcept { return handle_; }

  ReactPropertyBag Properties() const { return ReactPropertyBag(handle_->Properties()); }
  ReactDispatcher UIDispatcher() const { return ReactDispatcher(handle_->UIDispatcher()); }
  void EmitJSEvent(std::u16string_view emitter_name, std::u16string_view event_name,
                   JSValueArgWriter const& args) const {
    handle_->EmitJSEvent(emitter_name, event_name, args);
  }

 private:
  com_ptr<IReactContext> handle_;
};

// The host records its top-level window in the instance's property bag.
struct ReactCoreInjection {
  static constexpr std::u16string_view kTopLevelWindowIdName = u"ReactCoreInjection.TopLevelWindowId";

  // The window's handle as a number, 0 when none is recorded.
  static std::uint64_t GetTopLevelWindowId(ReactPropertyBag const& properties);
  static void SetTopLevelWindowId(ReactPropertyBag const& properties, std::uint64_t window_id);
};

}  // namespace platform::react

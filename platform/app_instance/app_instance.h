// Application instances: which process is the application's main instance,
// and how a later launch hands its activation over to it.
//
// A process registers under a key; the first one to do so is the key's
// instance for the rest of its life, and every later process that asks for
// the key gets a handle on that one and can redirect its own activation
// arguments to it. The main instance raises Activated, on a platform thread,
// for each activation redirected to it. How the processes find and talk to
// each other is in instance_channel.cpp.
//
// Implemented in app_instance.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/app_instance/activation_arguments.h"
#include "platform/core/async.h"
#include "platform/core/com_ptr.h"

namespace platform::app_lifecycle {

// An event handler: a counted object with one no-throw operation answering a
// status. The event source ignores the status.
template <class T>
struct IEventHandler : virtual IInspectable {
  virtual hresult Invoke(com_ptr<IInspectable> const& sender, T const& args) noexcept = 0;
};

template <class T>
using EventHandler = com_ptr<IEventHandler<T>>;

namespace detail {
template <class T, class F>
class LambdaEventHandler final : public Implements<IEventHandler<T>> {
 public:
  explicit LambdaEventHandler(F body) : body_(std::move(body)) {}
  hresult Invoke(com_ptr<IInspectable> const& sender, T const& args) noexcept override {
    try {
      body_(sender, args);
      return status::ok;
    } catch (...) {
      return StatusFromCurrentException();
    }
  }

 private:
  F body_;
};
}  // namespace detail

// A handler whose body may throw; what escapes becomes the returned status.
template <class T, class F>
EventHandler<T> MakeEventHandler(F body) {
  return make<detail::LambdaEventHandler<T, F>>(std::move(body));
}

struct event_token {
  std::int64_t value = 0;
};

namespace detail {
struct IAppInstanceObject : virtual IInspectable {
  virtual std::u16string Key() const = 0;
  virtual bool IsCurrent() const noexcept = 0;
  virtual AppActivationArguments GetActivatedEventArgs() const = 0;
  virtual IAsyncAction RedirectActivationToAsync(AppActivationArguments const& args) const = 0;
  virtual event_token AddActivated(EventHandler<AppActivationArguments> const& handler) = 0;
  virtual void RemoveActivated(event_token token) noexcept = 0;
};
}  // namespace detail

// A counted handle on an application instance; copies share one object.
class AppInstance {
 public:
  AppInstance() noexcept = default;
  AppInstance(std::nullptr_t) noexcept {}

  // This process's own instance.
  static AppInstance GetCurrent();

  // The instance registered under the key: this process's own when none was
  // registered yet (it is registered now, for the rest of the process's life),
  // else the running one's.
  static AppInstance FindOrRegisterForKey(std::u16string_view key);

  // The key this instance is registered under; empty for an unregistered one.
  std::u16string Key() const;
  bool IsCurrent() const;

  // The arguments this process was activated with. Only this process's own
  // instance knows them; on another's it raises illegal_method_call.
  AppActivationArguments GetActivatedEventArgs() const;

  // Hands the arguments to the instance. The action completes once that
  // instance has run its Activated handlers for them; it ends in error when
  // the instance is gone or answers something other than its acknowledgement.
  IAsyncAction RedirectActivationToAsync(AppActivationArguments const& args) const;

  // Subscribes to the activations redirected to this process. Redirects that
  // arrive before the first subscription wait for it.
  event_token Activated(EventHandler<AppActivationArguments> const& handler) const;
  void Activated(event_token token) const noexcept;

  explicit operator bool() const noexcept { return static_cast<bool>(object_); }

 private:
  explicit AppInstance(com_ptr<detail::IAppInstanceObject> object) : object_(std::move(object)) {}

  com_ptr<detail::IAppInstanceObject> object_;
};

}  // namespace platform::app_lifecycle

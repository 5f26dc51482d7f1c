#include "platform/app_instance/app_instance.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/app_instance/activation_message.h"
#include "platform/app_instance/instance_channel.h"
#include "platform/core/apartment.h"
#include "platform/core/platform_error.h"
#include "platform/core/process_environment.h"

namespace platform::app_lifecycle {
namespace {

// Read once; the command line is blanked as soon as it has been read. The
// launch token is the one the environment was settled with.
AppActivationArguments const& OwnArguments() {
  static AppActivationArguments const arguments = [] {
    AppActivationArguments read = ArgumentsFromCommandLine(ReadOwnCommandLine());
    ForgetOwnArguments();
    return read.WithLaunchToken(LaunchToken());
  }();
  return arguments;
}

// This process's instance. There is one per process; once it registers a key
// it owns that key's lock and socket until the process ends.
class CurrentInstance final : public Implements<detail::IAppInstanceObject> {
 public:
  std::u16string Key() const override {
    std::lock_guard lock(mutex_);
    return key_;
  }
  bool IsCurrent() const noexcept override { return true; }
  AppActivationArguments GetActivatedEventArgs() const override { return OwnArguments(); }

  IAsyncAction RedirectActivationToAsync(AppActivationArguments const&) const override {
    ThrowStatus(status::illegal_method_call, "an instance cannot redirect an activation to itself");
  }

  event_token AddActivated(EventHandler<AppActivationArguments> const& handler) override {
    if (!handler) ThrowStatus(status::pointer);
    event_token token;
    {
      std::lock_guard lock(mutex_);
      token.value = ++last_token_;
      handlers_.emplace(token.value, handler);
    }
    subscribed_.notify_all();
    return token;
  }

  void RemoveActivated(event_token token) noexcept override {
    std::lock_guard lock(mutex_);
    handlers_.erase(token.value);
  }

  // Takes the key for this process, or connects to the process that holds
  // it; the result is then that connection, else empty. Serialised so that
  // two threads of one process cannot register twice.
  UniqueFd Register(std::u16string_view key, channel::EndpointPaths const& paths) {
    std::lock_guard registering(registration_mutex_);
    if (ownership_) {
      if (Key() != key) {
        ThrowStatus(status::illegal_method_call, "this process is registered under another key");
      }
      return {};
    }
    auto found = channel::FindOrRegister(paths);
    if (auto* connection = std::get_if<UniqueFd>(&found)) return std::move(*connection);
    {
      std::lock_guard lock(mutex_);
      key_ = key;
    }
    ownership_ = std::move(std::get<std::unique_ptr<channel::KeyOwnership>>(found));
    // This object is never destroyed, so the accepting thread may keep it.
    ownership_->StartAccepting(
        [this](AppActivationArguments const& arguments) { Raise(arguments); });
    return {};
  }

 private:
  // Runs every handler for one redirected activation, on the calling
  // (connection) thread. Activations that arrive before anyone subscribed
  // wait for the first subscription.
  void Raise(AppActivationArguments const& arguments) {
    std::vector<EventHandler<AppActivationArguments>> handlers;
    {
      std::unique_lock lock(mutex_);
      subscribed_.wait(lock, [&] { return !handlers_.empty(); });
      for (auto const& [token, handler] : handlers_) handlers.push_back(handler);
    }
    com_ptr<IInspectable> sender(static_cast<IInspectable*>(this));
    for (auto const& handler : handlers) handler->Invoke(sender, arguments);
  }

  std::mutex registration_mutex_;
  std::unique_ptr<channel::KeyOwnership> ownership_;
  mutable std::mutex mutex_;
  std::condition_variable subscribed_;
  std::u16string key_;
  std::int64_t last_token_ = 0;
  std::map<std::int64_t, EventHandler<AppActivationArguments>> handlers_;
};

com_ptr<CurrentInstance> TheCurrentInstance() {
  // Never destroyed: the accepting thread raises events on it until the
  // process ends, and its key ownership must stay held that long.
  static CurrentInstance* const instance = make<CurrentInstance>().detach();
  return com_ptr<CurrentInstance>(instance);
}

// Another process's instance, holding the connection that found it until a
// redirect uses it.
class RemoteInstance final : public Implements<detail::IAppInstanceObject> {
 public:
  RemoteInstance(std::u16string key, channel::EndpointPaths paths, UniqueFd connection)
      : key_(std::move(key)), paths_(std::move(paths)), connection_(std::move(connection)) {}

  std::u16string Key() const override { return key_; }
  bool IsCurrent() const noexcept override { return false; }
  AppActivationArguments GetActivatedEventArgs() const override {
    ThrowStatus(status::illegal_method_call, "only the current instance knows its activation");
  }

  IAsyncAction RedirectActivationToAsync(AppActivationArguments const& args) const override {
    AsyncCompletion<void> completion;
    try {
      std::string message = wire::EncodeRequest(args);
      // What a main instance of an older version reads (activation_message.h).
      std::string without_token;
      if (message.substr(0, wire::kTokenRequestMagic.size()) == wire::kTokenRequestMagic) {
        without_token = wire::EncodeRequest(args.WithLaunchToken({}));
      }
      UniqueFd connection;
      {
        std::lock_guard lock(mutex_);
        connection = std::move(connection_);
      }
      std::thread([completion, paths = paths_, message = std::move(message),
                   without_token = std::move(without_token), connection = std::move(connection)]() mutable {
        InitializeMultiThreaded();
        try {
          if (!connection) connection = channel::Connect(paths);
          try {
            channel::SendRequest(connection, message);
          } catch (PlatformError const& error) {
            if (without_token.empty() || error.code() != status::broken_pipe) throw;
            connection = channel::Connect(paths);
            channel::SendRequest(connection, without_token);
          }
          completion.Complete();
        } catch (...) {
          completion.Fail(std::current_exception());
        }
      }).detach();
    } catch (...) {
      completion.Fail(std::current_exception());
    }
    return completion.Operation();
  }

  event_token AddActivated(EventHandler<AppActivationArguments> const&) override {
    ThrowStatus(status::illegal_method_call, "activations are raised only in the main instance");
  }
  void RemoveActivated(event_token) noexcept override {}

 private:
  std::u16string key_;
  channel::EndpointPaths paths_;
  mutable std::mutex mutex_;
  mutable UniqueFd connection_;
};

}  // namespace

AppInstance AppInstance::GetCurrent() { return AppInstance(TheCurrentInstance()); }

AppInstance AppInstance::FindOrRegisterForKey(std::u16string_view key) {
  channel::EndpointPaths paths = channel::PathsForKey(key);
  com_ptr<CurrentInstance> current = TheCurrentInstance();
  UniqueFd connection = current->Register(key, paths);
  if (!connection) return AppInstance(current);
  return AppInstance(
      make<RemoteInstance>(std::u16string(key), std::move(paths), std::move(connection)));
}

std::u16string AppInstance::Key() const {
  if (!object_) ThrowStatus(status::pointer);
  return object_->Key();
}

bool AppInstance::IsCurrent() const {
  if (!object_) ThrowStatus(status::pointer);
  return object_->IsCurrent();
}

AppActivationArguments AppInstance::GetActivatedEventArgs() const {
  if (!object_) ThrowStatus(status::pointer);
  return object_->GetActivatedEventArgs();
}

IAsyncAction AppInstance::RedirectActivationToAsync(AppActivationArguments const& args) const {
  if (!object_) ThrowStatus(status::pointer);
  if (!args) ThrowStatus(status::pointer);
  return object_->RedirectActivationToAsync(args);
}

event_token AppInstance::Activated(EventHandler<AppActivationArguments> const& handler) const {
  if (!object_) ThrowStatus(status::pointer);
  return object_->AddActivated(handler);
}

void AppInstance::Activated(event_token token) const noexcept {
  if (object_) object_->RemoveActivated(token);
}

}  // namespace platform::app_lifecycle

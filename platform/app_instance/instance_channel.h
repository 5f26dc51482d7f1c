// The socket and lock through which processes find the main instance of a
// key. The protocol is described at the top of instance_channel.cpp.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "platform/app_instance/activation_arguments.h"
#include "platform/app_instance/unique_fd.h"

namespace platform::app_lifecycle::channel {

struct EndpointPaths {
  std::string lock;
  std::string socket;
};

// The folder that holds every key's lock and socket: $XDG_RUNTIME_DIR when
// set, else a folder of this user's in /tmp, made on first use. A fallback
// folder that is not a directory owned by this user and closed to everyone
// else raises access_denied.
std::string RuntimeFolder();

// Where the lock and the socket of a key live.
EndpointPaths PathsForKey(std::u16string_view key);

// Runs the activation handlers for one redirected activation; returns once
// they have run.
using DeliverActivation = std::function<void(AppActivationArguments const&)>;

// The main instance's side: holds the key's lock and listening socket for the
// rest of the process's life.
class KeyOwnership {
 public:
  KeyOwnership(posix::UniqueFd lock, posix::UniqueFd listener)
      : lock_(std::move(lock)), listener_(std::move(listener)) {}

  // Starts the accepting thread. Each connection is served on a thread of its
  // own, which calls deliver for a well-formed request from this user and
  // acknowledges afterwards.
  // The object must then live until the process ends.
  void StartAccepting(DeliverActivation deliver);

 private:
  posix::UniqueFd lock_;
  posix::UniqueFd listener_;
  DeliverActivation deliver_;
};

// Takes the key when no running process holds it (the result is then the
// ownership), else connects to the process that does (the result is then the
// connected socket). Waits while the holder is still setting up its socket.
std::variant<std::unique_ptr<KeyOwnership>, posix::UniqueFd> FindOrRegister(
    EndpointPaths const& paths);

// One connection attempt to the key's socket; raises the platform error for
// errno when nobody listens there.
posix::UniqueFd Connect(EndpointPaths const& paths);

// Sends one request and waits, without a time-out, for the acknowledgement.
// Raises broken_pipe when the other side is gone before acknowledging and
// invalid_data when it answers anything else.
void SendRequest(posix::UniqueFd const& connection, std::string_view message);

}  // namespace platform::app_lifecycle::channel

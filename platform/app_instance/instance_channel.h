// The socket and lock through which processes find the main instance of a
// key. The protocol is described at the top of instance_channel.cpp.
//
// Implemented in instance_channel.cpp.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "platform/app_instance/activation_arguments.h"
#include "platform/core/unique_fd.h"

namespace platform::app_lifecycle::channel {

struct EndpointPaths {
  std::string lock;
  std::string socket;
};

// The folder that holds every key's lock and socket: $XDG_RUNTIME_DIR when it
// is a folder of this user's that nobody else can write to, else
// /tmp/tavrone-<uid>, else (another user has that name) a private folder
// below the user's cache folder. Raises the platform error, with a message
// naming the path, when none of them can be had. shared_temporary is where
// the fallback is made: /tmp, or a test's stand-in for it.
std::string RuntimeFolder(std::string const& shared_temporary = "/tmp");

// Where the lock and the socket of a key live.
EndpointPaths PathsForKey(std::u16string_view key);

// Runs the activation handlers for one redirected activation; returns once
// they have run.
using DeliverActivation = std::function<void(AppActivationArguments const&)>;

// The main instance's side: holds the key's lock and listening socket for the
// rest of the process's life.
class KeyOwnership {
 public:
  KeyOwnership(UniqueFd lock, UniqueFd listener)
      : lock_(std::move(lock)), listener_(std::move(listener)) {}

  // Starts the accept loop's thread, which serves every connection: it calls
  // deliver for each well-formed request from this user, one at a time in the
  // order of acceptance, and acknowledges afterwards.
  // The object must then live until the process ends.
  void StartAccepting(DeliverActivation deliver);

 private:
  UniqueFd lock_;
  UniqueFd listener_;
  DeliverActivation deliver_;
};

// Takes the key when no running process holds it (the result is then the
// ownership), else connects to the process that does (the result is then the
// connected socket). Waits while the holder is still setting up its socket.
// Raises access_denied when the lock file is not this user's or the process
// listening on the socket runs as another user.
std::variant<std::unique_ptr<KeyOwnership>, UniqueFd> FindOrRegister(
    EndpointPaths const& paths);

// One connection attempt to the key's socket; raises the platform error for
// errno when nobody listens there, access_denied when another user does.
UniqueFd Connect(EndpointPaths const& paths);

// Sends one request and waits, without a time-out, for the acknowledgement.
// Raises broken_pipe when the other side is gone before acknowledging and
// invalid_data when it answers anything else.
void SendRequest(UniqueFd const& connection, std::string_view message);

}  // namespace platform::app_lifecycle::channel

// How the processes of one user find the main instance of a key and hand it
// their activations.
//
// Every key has two files in the runtime folder: "<key>.lock" and
// "<key>.socket". The runtime folder is $XDG_RUNTIME_DIR, which the session
// makes for this user alone, lives in memory and is emptied at log-out, so
// nothing stale from an earlier session can stand in the way. Without it we
// use /tmp/tavrone-<uid>, made 0700 and refused unless it is a directory that
// this user owns and nobody else can enter: /tmp is shared, and another user
// must not be able to plant a socket that our launches would talk to.
//
// The lock decides who is main. A process takes an exclusive flock() on the
// lock file without waiting; the one that gets it is the main instance and
// keeps the descriptor open for the rest of its life. The kernel drops the
// lock with the last descriptor, so a main instance that crashed or was
// killed leaves nothing that blocks the next launch: the lock is free again
// and the socket file it leaves behind is removed by the next owner before it
// binds its own. Two processes starting at the same moment cannot both get
// the lock, so they cannot both become main.
//
// A process that finds the lock taken connects to the socket. The owner may
// have taken the lock and not be listening yet, or may have died a moment
// ago: connecting then fails (no such file, or refused), and the process
// tries the lock and the socket again, kRegistrationRetryDelay apart, until
// one of the two succeeds. It becomes main or it is connected.
//
// Over the connection the later process sends one request (the format is in
// activation_message.h): its activation kind and the URI or path that goes
// with it. The main instance reads it on a thread of its own, one per
// connection, so several launches are served at once and none waits for
// another. It first checks with SO_PEERCRED that the peer runs as the same
// user, and drops the connection otherwise; it reads at most the capped
// length, gives a stalled peer kReadTimeout, and drops whatever is malformed
// without any other effect. A well-formed request is handed to the Activated
// handlers; when they have run, the main instance writes its 4-byte
// acknowledgement and closes the connection.
//
// The later process waits for that acknowledgement without a time-out: its
// only job is the redirect, and giving up would drop the user's activation.
// If the main instance is gone (the connection ends, or cannot be made once
// the lock was seen taken) or answers anything but the acknowledgement, the
// redirect ends with an error. If it hangs, the later process waits with it.
//
// Every descriptor is close-on-exec: a program the main instance starts must
// not inherit the lock and keep the key after the main instance is gone.
#include "platform/app_instance/instance_channel.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/app_instance/activation_message.h"
#include "platform/core/apartment.h"
#include "platform/core/platform_error.h"
#include "platform/core/text.h"

namespace platform::app_lifecycle::channel {
namespace {

using posix::RetryOnEintr;
using posix::UniqueFd;

// Where the fallback runtime folder lives; the uid is appended.
constexpr char kFallbackFolderPrefix[] = "/tmp/tavrone-";

// How long to wait between attempts while the lock holder sets up its socket;
// that takes well under a millisecond, and a dead holder frees the lock at
// once.
constexpr auto kRegistrationRetryDelay = std::chrono::milliseconds(1);

// A launching process writes its request right after connecting. One that
// stalls this long is hung or not ours; its thread gives up.
constexpr int kReadTimeoutSeconds = 5;

// After accept() fails for want of descriptors or memory, wait this long
// before trying again instead of spinning.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(50);

[[noreturn]] void ThrowLastErrno(std::source_location where = std::source_location::current()) {
  ThrowErrno(errno, where);
}

// Characters that stand for themselves in a key's file names; every other
// byte of the key's UTF-8 is written as %XX.
bool IsPlainFileNameByte(unsigned char c, bool first) {
  if (c == '.') return !first;  // no hidden files, no "." or ".."
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

std::string FileNameForKey(std::u16string_view key) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string name;
  std::string utf8 = Utf16ToUtf8(key);
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (IsPlainFileNameByte(c, i == 0)) {
      name.push_back(static_cast<char>(c));
    } else {
      name.push_back('%');
      name.push_back(kHex[c >> 4]);
      name.push_back(kHex[c & 0xF]);
    }
  }
  return name;
}

sockaddr_un AddressFor(std::string const& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    ThrowStatus(status::filename_too_long, "the activation socket's path is too long: " + path);
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

UniqueFd NewSocket() {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) ThrowLastErrno();
  return fd;
}

// Connects; an empty result and the errno value in error when that fails.
UniqueFd TryConnect(std::string const& path, int& error) {
  sockaddr_un address = AddressFor(path);
  UniqueFd fd = NewSocket();
  int result = RetryOnEintr([&] {
    return ::connect(fd.get(), reinterpret_cast<sockaddr const*>(&address), sizeof(address));
  });
  // EINTR can leave the connection being made in the background; EISCONN
  // then means it was.
  if (result == 0 || errno == EISCONN) return fd;
  error = errno;
  return UniqueFd();
}

// Returns true once all of the buffer is read, false at end of stream or on
// error (a time-out included).
bool ReadExactly(int fd, char* buffer, std::size_t length) {
  while (length > 0) {
    ssize_t got = RetryOnEintr([&] { return ::recv(fd, buffer, length, 0); });
    if (got <= 0) return false;
    buffer += got;
    length -= static_cast<std::size_t>(got);
  }
  return true;
}

// Writes all of the bytes; false when the peer is gone. MSG_NOSIGNAL: a peer
// that went away must not end this process with SIGPIPE.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent =
        RetryOnEintr([&] { return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); });
    if (sent < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool PeerIsThisUser(int fd) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return credentials.uid == ::geteuid();
}

void ServeConnection(UniqueFd connection, DeliverActivation const& deliver) noexcept {
  try {
    InitializeMultiThreaded();
    timeval timeout{kReadTimeoutSeconds, 0};
    if (::setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout)) != 0) {
      return;
    }
    char header[wire::kHeaderLength];
    if (!ReadExactly(connection.get(), header, sizeof(header))) return;
    std::optional<std::uint32_t> length =
        wire::ParseRequestHeader(std::string_view(header, sizeof(header)));
    if (!length) return;
    std::string body(*length, '\0');
    if (!ReadExactly(connection.get(), body.data(), body.size())) return;
    AppActivationArguments arguments = wire::ParseRequestBody(body);
    if (!arguments) return;
    deliver(arguments);
    WriteAll(connection.get(), wire::kAcknowledgement);
  } catch (...) {
    // Whatever went wrong (memory, most likely) drops this activation only;
    // the launching process sees the connection end and reports it.
  }
}

void AcceptLoop(int listener, DeliverActivation const& deliver) {
  InitializeMultiThreaded();
  for (;;) {
    UniqueFd connection(
        RetryOnEintr([&] { return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); }));
    if (!connection) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        std::this_thread::sleep_for(kAcceptBackoff);
      }
      continue;
    }
    if (!PeerIsThisUser(connection.get())) continue;
    try {
      std::thread(ServeConnection, std::move(connection), std::cref(deliver)).detach();
    } catch (std::system_error const&) {
      // No thread to serve it: the connection is closed and the launching
      // process reports the failure.
    }
  }
}

}  // namespace

std::string RuntimeFolder() {
  if (char const* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    return runtime;
  }
  uid_t uid = ::geteuid();
  std::string folder = kFallbackFolderPrefix + std::to_string(uid);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) ThrowLastErrno();
  struct stat info;
  if (::lstat(folder.c_str(), &info) != 0) ThrowLastErrno();
  if (!S_ISDIR(info.st_mode) || info.st_uid != uid || (info.st_mode & 077) != 0) {
    ThrowStatus(status::access_denied,
                folder + " is not a folder of this user's alone; remove it or set XDG_RUNTIME_DIR");
  }
  return folder;
}

EndpointPaths PathsForKey(std::u16string_view key) {
  if (key.empty()) ThrowStatus(status::invalid_argument, "an instance key cannot be empty");
  std::string base = RuntimeFolder() + "/" + FileNameForKey(key);
  return {base + ".lock", base + ".socket"};
}

void KeyOwnership::StartAccepting(DeliverActivation deliver) {
  deliver_ = std::move(deliver);
  std::thread(AcceptLoop, listener_.get(), std::cref(deliver_)).detach();
}

std::variant<std::unique_ptr<KeyOwnership>, UniqueFd> FindOrRegister(EndpointPaths const& paths) {
  UniqueFd lock(RetryOnEintr(
      [&] { return ::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600); }));
  if (!lock) ThrowLastErrno();
  for (;;) {
    if (RetryOnEintr([&] { return ::flock(lock.get(), LOCK_EX | LOCK_NB); }) == 0) {
      // The key is ours. A socket file left by an owner that died is in the
      // way of bind(); nobody listens on it any more.
      if (::unlink(paths.socket.c_str()) != 0 && errno != ENOENT) ThrowLastErrno();
      sockaddr_un address = AddressFor(paths.socket);
      UniqueFd listener = NewSocket();
      if (::bind(listener.get(), reinterpret_cast<sockaddr const*>(&address), sizeof(address)) !=
          0) {
        ThrowLastErrno();
      }
      if (::listen(listener.get(), SOMAXCONN) != 0) ThrowLastErrno();
      return std::make_unique<KeyOwnership>(std::move(lock), std::move(listener));
    }
    if (errno != EWOULDBLOCK) ThrowLastErrno();
    int error = 0;
    if (UniqueFd connection = TryConnect(paths.socket, error)) return connection;
    if (error != ENOENT && error != ECONNREFUSED) ThrowErrno(error);
    std::this_thread::sleep_for(kRegistrationRetryDelay);
  }
}

UniqueFd Connect(EndpointPaths const& paths) {
  int error = 0;
  UniqueFd connection = TryConnect(paths.socket, error);
  if (!connection) ThrowErrno(error);
  return connection;
}

void SendRequest(UniqueFd const& connection, std::string_view message) {
  if (!WriteAll(connection.get(), message)) {
    ThrowStatus(status::broken_pipe,
                "the main instance closed the connection before taking the activation");
  }
  char answer[wire::kAcknowledgement.size()];
  if (!ReadExactly(connection.get(), answer, sizeof(answer))) {
    ThrowStatus(status::broken_pipe,
                "the main instance closed the connection without acknowledging the activation");
  }
  if (std::string_view(answer, sizeof(answer)) != wire::kAcknowledgement) {
    ThrowStatus(status::invalid_data,
                "the main instance answered with something other than its acknowledgement");
  }
}

}  // namespace platform::app_lifecycle::channel

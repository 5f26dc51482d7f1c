// How the processes of one user find the main instance of a key and hand it
// their activations.
//
// Every key has two files in the runtime folder: "<key>.lock" and
// "<key>.socket". The runtime folder is $XDG_RUNTIME_DIR, which the session
// makes for this user alone, lives in memory and is emptied at log-out, so
// nothing stale from an earlier session can stand in the way. It is used only
// when it is a folder of this user's that nobody else can write to: another
// user who could write there could hold the lock and listen on the socket,
// and our launches would hand their links to them. Otherwise we use
// /tmp/tavrone-<uid>, made 0700 and opened as private_folder.h says. Should
// another user have taken that name first, a private folder under the user's
// cache folder ($XDG_CACHE_HOME/tavrone/runtime) serves instead; every launch
// of this user makes the same choice, so they still meet.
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
// The lock file must be a regular file of this user's. A process that finds
// the lock taken connects to the socket, and before it sends anything checks
// with SO_PEERCRED that the process listening there runs as this user: if not,
// the launch ends with an error and hands nothing over. The owner may
// have taken the lock and not be listening yet, or may have died a moment
// ago: connecting then fails (no such file, or refused), and the process
// tries the lock and the socket again, kRegistrationRetryDelay apart, until
// one of the two succeeds. It becomes main or it is connected.
//
// Over the connection the later process sends one request (the format is in
// activation_message.h): its activation kind, the URI or path that goes
// with it, and the token the desktop launched it with, if any. The main instance serves every connection on one thread, its
// accept loop, which polls the listening socket and the connections waiting
// to be read. It checks with SO_PEERCRED that each peer runs as the same
// user, and drops the connection otherwise. Requests are read as their bytes
// come, at most the capped length; a connection gets kRequestDeadline from
// its acceptance for its whole request, however it dribbles the bytes in,
// and whatever is malformed is dropped without any other effect. Requests
// are handed to the Activated handlers one at a time, on the loop's thread,
// in the order their connections were accepted: two links clicked one after
// the other reach the application in that order. A connection still being
// read holds back the ones accepted after it, until its request is whole or
// its deadline has passed. At most kMaxWaitingConnections wait; a new one
// beyond that pushes out the oldest that has not sent its whole request, so
// a flood of silent peers costs memory and time that are bounded and cannot
// keep a real launch out. When the handlers have run, the main instance
// writes its 4-byte acknowledgement and closes the connection.
//
// The later process waits for that acknowledgement without a time-out: its
// only job is the redirect, and giving up would drop the user's activation.
// If the main instance is gone (the connection ends, or cannot be made once
// the lock was seen taken) or answers anything but the acknowledgement, the
// redirect ends with an error. If it hangs, the later process waits with it.
// One exception: a request that carried a launch token and was closed
// unanswered is sent once more, on a new connection, in the format without
// the token (the version rules in activation_message.h): a main instance of
// an older version takes only that one.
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

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

#include "platform/app_instance/activation_message.h"
#include "platform/core/apartment.h"
#include "platform/core/platform_error.h"
#include "platform/core/private_folder.h"
#include "platform/core/text.h"
#include "platform/core/user_folders.h"

namespace platform::app_lifecycle::channel {
namespace {

using Clock = std::chrono::steady_clock;

// The name of the fallback runtime folder in the shared temporary folder; the
// uid is appended.
constexpr char kFallbackFolderPrefix[] = "tavrone-";
// Below the user's cache folder: where the runtime folder goes when another
// user has taken the fallback's name.
constexpr char kCacheRuntimeFolder[] = "tavrone/runtime";

// How long to wait between attempts while the lock holder sets up its socket;
// that takes well under a millisecond, and a dead holder frees the lock at
// once.
constexpr auto kRegistrationRetryDelay = std::chrono::milliseconds(1);

// A launching process writes its whole request right after connecting, in
// well under a millisecond. One that has not within this time, counted from
// its acceptance, is hung or hostile, and is dropped.
constexpr auto kRequestDeadline = std::chrono::seconds(5);

// Connections waiting for their whole request or for their turn. Real
// launches send at once and are served in microseconds, so a handful at a
// time is all a user can cause; the bound keeps a flood of silent peers to
// this many descriptors and buffers.
constexpr std::size_t kMaxWaitingConnections = 64;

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

// One accepted connection, from its acceptance to its acknowledgement.
struct Waiting {
  UniqueFd connection;
  Clock::time_point deadline;
  std::string received;
  std::size_t expected = wire::kHeaderLength;  // the header, then header and body
  bool whole = false;
  bool failed = false;
};

// Reads what the peer has sent so far, without blocking.
void ReadAvailable(Waiting& waiting) {
  while (!waiting.whole && !waiting.failed) {
    char buffer[4096];
    std::size_t want = std::min(sizeof buffer, waiting.expected - waiting.received.size());
    ssize_t got = RetryOnEintr(
        [&] { return ::recv(waiting.connection.get(), buffer, want, MSG_DONTWAIT); });
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got <= 0) {
      waiting.failed = true;  // gone before the whole request, or broken
      return;
    }
    waiting.received.append(buffer, static_cast<std::size_t>(got));
    if (waiting.received.size() < waiting.expected) continue;
    if (waiting.expected == wire::kHeaderLength) {
      std::optional<std::uint32_t> length = wire::ParseRequestHeader(waiting.received);
      if (!length) {
        waiting.failed = true;
        return;
      }
      waiting.expected += *length;
      if (*length > 0) continue;
    }
    waiting.whole = true;
  }
}

// Hands one whole request to the handlers and acknowledges it. A malformed
// request, or one whose handling fails, is dropped: the peer sees the
// connection close unanswered.
void Serve(Waiting& waiting, DeliverActivation const& deliver) noexcept {
  try {
    AppActivationArguments arguments = wire::ParseRequest(waiting.received);
    if (!arguments) return;
    deliver(arguments);
    // Four bytes into an empty socket buffer: never blocks.
    (void)RetryOnEintr([&] {
      return ::send(waiting.connection.get(), wire::kAcknowledgement.data(),
                    wire::kAcknowledgement.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    });
  } catch (...) {
  }
}

class AcceptLoop {
 public:
  AcceptLoop(int listener, DeliverActivation const& deliver) : listener_(listener), deliver_(deliver) {}

  [[noreturn]] void Run() {
    InitializeMultiThreaded();
    for (;;) {
      try {
        Wait();
        AcceptAll();
        for (Waiting& waiting : waiting_) ReadAvailable(waiting);
        DropOverdue();
        ServeInOrder();
      } catch (...) {
        // Memory, most likely: what was waiting is dropped, the loop goes on.
        waiting_.clear();
        std::this_thread::sleep_for(kAcceptBackoff);
      }
    }
  }

 private:
  // Until the listener or a waiting connection has something, or the
  // earliest deadline.
  void Wait() {
    std::vector<pollfd> fds;
    fds.push_back({listener_, POLLIN, 0});
    Clock::time_point earliest = Clock::time_point::max();
    for (Waiting const& waiting : waiting_) {
      if (waiting.whole) continue;
      fds.push_back({waiting.connection.get(), POLLIN, 0});
      earliest = std::min(earliest, waiting.deadline);
    }
    int timeout = -1;
    if (earliest != Clock::time_point::max()) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(earliest - Clock::now());
      timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) ThrowErrno(errno);
  }

  void AcceptAll() {
    for (;;) {
      UniqueFd connection(RetryOnEintr(
          [&] { return ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK); }));
      if (!connection) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          // Out of descriptors: the oldest silent peer makes room, else wait.
          if (!PushOutOldestSilent()) std::this_thread::sleep_for(kAcceptBackoff);
        }
        return;  // EAGAIN: nothing more to accept now
      }
      if (!PeerIsThisUser(connection.get())) continue;
      if (waiting_.size() >= kMaxWaitingConnections && !PushOutOldestSilent()) continue;
      waiting_.push_back(Waiting{std::move(connection), Clock::now() + kRequestDeadline});
    }
  }

  // Drops the oldest connection that has not sent its whole request; false
  // when there is none.
  bool PushOutOldestSilent() {
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
      if (!it->whole) {
        waiting_.erase(it);
        return true;
      }
    }
    return false;
  }

  void DropOverdue() {
    Clock::time_point now = Clock::now();
    for (Waiting& waiting : waiting_) {
      if (!waiting.whole && now >= waiting.deadline) waiting.failed = true;
    }
  }

  void ServeInOrder() {
    while (!waiting_.empty() && (waiting_.front().whole || waiting_.front().failed)) {
      Waiting waiting = std::move(waiting_.front());
      waiting_.pop_front();
      if (waiting.whole) Serve(waiting, deliver_);
    }
  }

  int listener_;
  DeliverActivation const& deliver_;
  std::deque<Waiting> waiting_;
};

std::string UserId() { return std::to_string(::geteuid()); }

// Whether the folder is this user's and nobody else can write to it. It is
// the session's folder: it is used or passed over as it is, never changed.
bool IsOwnRuntimeFolder(std::string const& path) {
  UniqueFd fd(RetryOnEintr([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!fd) return false;
  struct stat info {};
  return ::fstat(fd.get(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & 022) == 0;
}

// Connects, and refuses (access_denied) a listener that runs as another user:
// nothing is sent to it.
UniqueFd ConnectToOwnUser(std::string const& path, int& error) {
  UniqueFd connection = TryConnect(path, error);
  if (connection && !PeerIsThisUser(connection.get())) {
    ThrowStatus(status::access_denied,
                "the process listening on " + path +
                    " runs as another user; the activation was not handed over");
  }
  return connection;
}

// The lock file must be this user's: one planted by someone else is not
// taken as ours, nor its holder as our main instance.
void CheckLockFile(int fd, std::string const& path) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) ThrowErrno(errno);
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    ThrowStatus(status::access_denied,
                path + " is not a file of this user's; the single-instance lock cannot be trusted");
  }
}

}  // namespace

std::string RuntimeFolder(std::string const& shared_temporary) {
  if (char const* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    if (IsOwnRuntimeFolder(runtime)) return runtime;
  }
  std::string fallback = shared_temporary + "/" + kFallbackFolderPrefix + UserId();
  try {
    OpenPrivateFolder(fallback);
    return fallback;
  } catch (PlatformError const& error) {
    if (error.code() != status::access_denied) throw;
  }
  // Another user took the name first (or /tmp is closed to us).
  std::string cache = XdgFolder("XDG_CACHE_HOME", ".cache") + "/" + kCacheRuntimeFolder;
  OpenPrivateFolder(cache);
  return cache;
}

EndpointPaths PathsForKey(std::u16string_view key) {
  if (key.empty()) ThrowStatus(status::invalid_argument, "an instance key cannot be empty");
  std::string base = RuntimeFolder() + "/" + FileNameForKey(key);
  return {base + ".lock", base + ".socket"};
}

void KeyOwnership::StartAccepting(DeliverActivation deliver) {
  deliver_ = std::move(deliver);
  int flags = ::fcntl(listener_.get(), F_GETFL);
  if (flags < 0 || ::fcntl(listener_.get(), F_SETFL, flags | O_NONBLOCK) != 0) ThrowErrno(errno);
  std::thread([listener = listener_.get(), &deliver = deliver_] {
    AcceptLoop(listener, deliver).Run();
  }).detach();
}

std::variant<std::unique_ptr<KeyOwnership>, UniqueFd> FindOrRegister(EndpointPaths const& paths) {
  UniqueFd lock(RetryOnEintr(
      [&] { return ::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600); }));
  if (!lock) {
    if (errno == ELOOP) {
      ThrowStatus(status::access_denied,
                  paths.lock + " is a link; the single-instance lock cannot be trusted");
    }
    ThrowLastErrno();
  }
  CheckLockFile(lock.get(), paths.lock);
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
    if (UniqueFd connection = ConnectToOwnUser(paths.socket, error)) return connection;
    if (error != ENOENT && error != ECONNREFUSED) ThrowErrno(error);
    std::this_thread::sleep_for(kRegistrationRetryDelay);
  }
}

UniqueFd Connect(EndpointPaths const& paths) {
  int error = 0;
  UniqueFd connection = ConnectToOwnUser(paths.socket, error);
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

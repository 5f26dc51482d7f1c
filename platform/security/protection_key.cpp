#include "platform/security/protection_key.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <optional>

#include "platform/core/platform_error.h"
#include "platform/core/private_folder.h"
#include "platform/core/unique_fd.h"
#include "platform/core/user_folders.h"
#include "platform/security/sodium_runtime.h"

namespace platform::security {
namespace {

constexpr char kKeyFolderBelowConfig[] = "tavrone";
constexpr char kKeyFileName[] = "master-key";
constexpr unsigned kKeyFileMode = 0600;
// Domain of the working key, so it can never equal another hash keyed with
// the master key.
constexpr char kWorkingKeyContext[] = "tavrone working key v1";
// A machine id is 32 hex digits and a newline; anything far longer is not one.
constexpr std::size_t kMachineIdReadLimit = 256;

// Reads at most limit bytes; returns how many there were.
std::size_t ReadUpTo(int fd, std::uint8_t* into, std::size_t limit) {
  std::size_t done = 0;
  while (done < limit) {
    ssize_t got = RetryOnEintr([&] { return ::read(fd, into + done, limit - done); });
    if (got < 0) ThrowErrno(errno);
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void WriteAll(int fd, std::uint8_t const* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t put = RetryOnEintr([&] { return ::write(fd, bytes, size); });
    if (put < 0) ThrowErrno(errno);
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
}

// Writes a fresh key under a temporary name and moves it to the key's name
// unless a key got there first. Either way a complete key bears the name
// afterwards.
void PublishNewKey(int dir) {
  SecretKey key;
  randombytes_buf(key.data(), key.size());
  std::uint8_t tag[8];
  randombytes_buf(tag, sizeof tag);
  char temporary[64];
  std::snprintf(temporary, sizeof temporary, "%s.new-%02x%02x%02x%02x%02x%02x%02x%02x", kKeyFileName,
                tag[0], tag[1], tag[2], tag[3], tag[4], tag[5], tag[6], tag[7]);

  UniqueFd fd(RetryOnEintr([&] {
    return ::openat(dir, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    kKeyFileMode);
  }));
  if (!fd) ThrowErrno(errno);
  int error = 0;
  try {
    WriteAll(fd.get(), key.data(), key.size());
    if (RetryOnEintr([&] { return ::fsync(fd.get()); }) != 0) ThrowErrno(errno);
  } catch (...) {
    ::unlinkat(dir, temporary, 0);
    throw;
  }
  fd.reset();
  // Published under the key's name only if nothing bears it yet, in one
  // step, so a reader never meets the key under two names.
  if (::renameat2(dir, temporary, dir, kKeyFileName, RENAME_NOREPLACE) != 0) {
    if (errno == EINVAL || errno == ENOSYS) {
      // A file system without the flag: link() never replaces either.
      if (::linkat(dir, temporary, dir, kKeyFileName, 0) != 0 && errno != EEXIST) error = errno;
    } else if (errno != EEXIST) {
      error = errno;
    }
    ::unlinkat(dir, temporary, 0);
  }
  if (error != 0) ThrowErrno(error);
  if (RetryOnEintr([&] { return ::fsync(dir); }) != 0) ThrowErrno(errno);
}

// The key file must be a regular file of this user's with no other name:
// anything else may be readable or replaceable by someone else. Its mode is
// tightened when it is the user's own.
void CheckKeyFile(int fd, std::string const& path) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) ThrowErrno(errno);
  char const* fault = nullptr;
  if (!S_ISREG(info.st_mode)) {
    fault = "is not a regular file";
  } else if (info.st_uid != ::geteuid()) {
    fault = "belongs to another user";
  } else if (info.st_nlink != 1) {
    fault = "has more than one name (a hard link)";
  }
  if (fault) {
    ThrowStatus(status::access_denied, "The protection key " + path + " " + fault +
                                           "; it is not used, and no new key is made over it.");
  }
  TightenMode(fd, path, info.st_mode, kKeyFileMode);
}

}  // namespace

std::string MasterKeyFolder() {
  return XdgFolder("XDG_CONFIG_HOME", ".config") + "/" + kKeyFolderBelowConfig;
}

SecretKey LoadOrCreateMasterKey(std::string const& folder) {
  EnsureSodium();
  UniqueFd dir = OpenPrivateFolder(folder);
  std::string path = folder + "/" + kKeyFileName;

  // Twice at most: when the first look finds nothing, a key is published
  // (ours or a racing process's) before the second.
  for (int attempt = 0;; ++attempt) {
    UniqueFd fd(RetryOnEintr(
        // Non-blocking, so a pipe bearing the name cannot hang the open.
        [&] { return ::openat(dir.get(), kKeyFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); }));
    if (fd) {
      CheckKeyFile(fd.get(), path);
      SecretKey key;
      std::uint8_t extra = 0;
      std::size_t got = ReadUpTo(fd.get(), key.data(), key.size());
      if (got != key.size() || ReadUpTo(fd.get(), &extra, 1) != 0) {
        ThrowStatus(status::invalid_data,
                    "The protection key in " + path + " is damaged: it does not hold exactly 32 bytes.");
      }
      return key;
    }
    if (errno == ELOOP) {
      ThrowStatus(status::access_denied, "The protection key " + path +
                                             " is a link; it is not used, and no new key is made over it.");
    }
    if (errno != ENOENT || attempt > 0) ThrowErrno(errno);
    PublishNewKey(dir.get());
  }
}

std::string ReadMachineId(std::span<char const* const> files) {
  for (char const* file : files) {
    UniqueFd fd(RetryOnEintr([&] { return ::open(file, O_RDONLY | O_CLOEXEC); }));
    if (!fd) {
      if (errno == ENOENT) continue;
      ThrowErrno(errno);
    }
    std::string id(kMachineIdReadLimit, '\0');
    id.resize(ReadUpTo(fd.get(), reinterpret_cast<std::uint8_t*>(id.data()), id.size()));
    id = TrimTrailingSpace(id);
    if (!id.empty()) return id;
  }
  return {};
}

SecretKey DeriveWorkingKey(SecretKey const& master_key, uid_t uid, std::string_view machine_id) {
  EnsureSodium();
  crypto_generichash_state state;
  crypto_generichash_init(&state, master_key.data(), master_key.size(), kKeySize);
  crypto_generichash_update(&state, reinterpret_cast<unsigned char const*>(kWorkingKeyContext),
                            sizeof kWorkingKeyContext);  // with its zero, as a separator
  std::uint8_t uid_bytes[4] = {
      static_cast<std::uint8_t>(uid), static_cast<std::uint8_t>(uid >> 8),
      static_cast<std::uint8_t>(uid >> 16), static_cast<std::uint8_t>(uid >> 24)};
  crypto_generichash_update(&state, uid_bytes, sizeof uid_bytes);
  crypto_generichash_update(&state, reinterpret_cast<unsigned char const*>(machine_id.data()),
                            machine_id.size());
  SecretKey working;
  crypto_generichash_final(&state, working.data(), working.size());
  sodium_memzero(&state, sizeof state);
  return working;
}

namespace {

// The working key made once per process and kept; a failure is not kept, so
// the next call tries again. Kept per key folder, so a process that is
// pointed at another configuration folder uses that folder's key.
struct KeptWorkingKeys {
  std::mutex mutex;
  std::optional<std::string> folder;
  uid_t uid = 0;
  SecretKey key;
};

KeptWorkingKeys& Kept() {
  // Never destroyed: pool threads may protect while the process exits.
  static auto* const kept = new KeptWorkingKeys;
  return *kept;
}

}  // namespace

std::optional<SecretKey> KeptWorkingKey() {
  std::string folder = MasterKeyFolder();
  uid_t uid = ::getuid();
  KeptWorkingKeys& kept = Kept();
  std::lock_guard lock(kept.mutex);
  if (kept.folder && *kept.folder == folder && kept.uid == uid) return kept.key;
  return std::nullopt;
}

SecretKey CurrentWorkingKey() {
  if (std::optional<SecretKey> key = KeptWorkingKey()) return *key;
  std::string folder = MasterKeyFolder();
  uid_t uid = ::getuid();
  // Made outside the lock: two threads that race here read or mint the same
  // master key (its creation is race-free), so they derive the same key.
  SecretKey key = DeriveWorkingKey(LoadOrCreateMasterKey(folder), uid, ReadMachineId());
  KeptWorkingKeys& kept = Kept();
  std::lock_guard lock(kept.mutex);
  kept.folder = std::move(folder);
  kept.uid = uid;
  kept.key = key;
  return key;
}

}  // namespace platform::security

#include "platform/security/protection_key.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/core/platform_error.h"
#include "platform/storage/unique_fd.h"
#include "platform/storage/user_folders.h"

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

void EnsureSodium() {
  if (sodium_init() < 0) ThrowStatus(status::fail, "libsodium could not be initialised");
}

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

// Writes a fresh key under a temporary name and links it to the key's name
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
  if (::linkat(dir, temporary, dir, kKeyFileName, 0) != 0 && errno != EEXIST) error = errno;
  ::unlinkat(dir, temporary, 0);
  if (error != 0) ThrowErrno(error);
  if (RetryOnEintr([&] { return ::fsync(dir); }) != 0) ThrowErrno(errno);
}

}  // namespace

std::string MasterKeyFolder() {
  return storage::XdgFolder("XDG_CONFIG_HOME", ".config") + "/" + kKeyFolderBelowConfig;
}

SecretKey LoadOrCreateMasterKey(std::string const& folder) {
  EnsureSodium();
  storage::MakePrivateFolders(folder);
  UniqueFd dir(RetryOnEintr(
      [&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!dir) ThrowErrno(errno);

  // Twice at most: when the first look finds nothing, a key is published
  // (ours or a racing process's) before the second.
  for (int attempt = 0;; ++attempt) {
    UniqueFd fd(RetryOnEintr(
        [&] { return ::openat(dir.get(), kKeyFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC); }));
    if (fd) {
      SecretKey key;
      std::uint8_t extra = 0;
      std::size_t got = ReadUpTo(fd.get(), key.data(), key.size());
      if (got != key.size() || ReadUpTo(fd.get(), &extra, 1) != 0) {
        ThrowStatus(status::invalid_data,
                    "The protection key in " + folder + "/" + kKeyFileName +
                        " is damaged: it does not hold exactly 32 bytes.");
      }
      return key;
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

SecretKey CurrentWorkingKey() {
  return DeriveWorkingKey(LoadOrCreateMasterKey(MasterKeyFolder()), ::getuid(), ReadMachineId());
}

}  // namespace platform::security

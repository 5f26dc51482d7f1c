#include "platform/security/protection_key.h"

#include <fcntl.h>
#include <sodium.h>
#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/platform_error.h"
#include "platform/core/private_folder.h"
#include "platform/core/unique_fd.h"
#include "platform/core/user_folders.h"
#include "platform/security/secret_service.h"
#include "platform/security/sodium_runtime.h"

namespace platform::security {
namespace {

constexpr char kKeyFolderBelowConfig[] = "tavrone";
constexpr char kKeyFileName[] = "master-key";
// Beside where the file key would be, once the key is in the keyring.
constexpr char kMarkerFileName[] = "master-key.keyring";
constexpr std::size_t kMarkerReadLimit = 4096;
// "file" keeps the key in its file even where a Secret Service answers.
constexpr char kKeyStoreVariable[] = "TAVRONE_KEY_STORE";
// Domain of the fingerprint the marker records.
constexpr char kFingerprintContext[] = "tavrone master key fingerprint v1";
// Where the items lie, for the check that a moved key still opens them.
constexpr char kItemFolderBelowData[] = "tavrone";
// Enough items to find one of this key's among any strays, few enough to
// read at once.
constexpr int kItemsTried = 8;
constexpr off_t kLargestItemTried = 1 << 20;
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

namespace {

// The file key of the folder, or nothing when there is none.
std::optional<SecretKey> ReadFileKey(int dir, std::string const& path) {
  UniqueFd fd(RetryOnEintr(
      // Non-blocking, so a pipe bearing the name cannot hang the open.
      [&] { return ::openat(dir, kKeyFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); }));
  if (!fd) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == ELOOP) {
      ThrowStatus(status::access_denied,
                  "The protection key " + path + " is a link; it is not used, and no new key is made over it.");
    }
    ThrowErrno(errno);
  }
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

// The file key, made first when there is none.
SecretKey LoadOrCreateFileKey(int dir, std::string const& path) {
  // Twice at most: when the first look finds nothing, a key is published
  // (ours or a racing process's) before the second.
  for (int attempt = 0;; ++attempt) {
    if (std::optional<SecretKey> key = ReadFileKey(dir, path)) return *key;
    if (attempt > 0) ThrowErrno(ENOENT);
    PublishNewKey(dir);
  }
}

// Holds the folder's lock for the life of the object: deciding where the
// key lives, and moving it, is one process at a time.
class FolderLock {
 public:
  explicit FolderLock(int dir) : dir_(dir) {
    if (RetryOnEintr([&] { return ::flock(dir_, LOCK_EX); }) != 0) ThrowErrno(errno);
  }
  ~FolderLock() { ::flock(dir_, LOCK_UN); }
  FolderLock(FolderLock const&) = delete;
  FolderLock& operator=(FolderLock const&) = delete;

 private:
  int dir_;
};

bool SameKey(SecretKey const& a, SecretKey const& b) { return sodium_memcmp(a.data(), b.data(), a.size()) == 0; }

std::string Hex(std::span<std::uint8_t const> bytes) {
  std::string text(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), bytes.data(), bytes.size());
  text.pop_back();
  return text;
}

std::optional<SecretKey> KeyFromHex(std::string_view text) {
  SecretKey key;
  std::size_t length = 0;
  if (text.size() != key.size() * 2 ||
      sodium_hex2bin(key.data(), key.size(), text.data(), text.size(), nullptr, &length, nullptr) != 0 ||
      length != key.size()) {
    return std::nullopt;
  }
  return key;
}

// Names a master key without giving it away: what the marker records, to
// tell the keyring's key from any other.
std::string Fingerprint(SecretKey const& master_key) {
  std::uint8_t digest[16];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<unsigned char const*>(kFingerprintContext),
                     sizeof kFingerprintContext, master_key.data(), master_key.size());
  return Hex(digest);
}

struct Marker {
  std::string keyring;      // its name, for messages
  std::string fingerprint;  // of the key kept there
};

std::optional<Marker> ReadMarker(int dir, std::string const& path) {
  UniqueFd fd(RetryOnEintr(
      [&] { return ::openat(dir, kMarkerFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); }));
  if (!fd) {
    if (errno == ENOENT) return std::nullopt;
    ThrowErrnoFor(errno, path);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) ThrowErrno(errno);
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    ThrowStatus(status::access_denied, path + " is not a file of this user's; the store's key is not looked for.");
  }
  std::string text(kMarkerReadLimit, '\0');
  text.resize(ReadUpTo(fd.get(), reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
  Marker marker;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    if (line.starts_with("keyring ")) marker.keyring = line.substr(8);
    if (line.starts_with("fingerprint ")) marker.fingerprint = line.substr(12);
    at = end + 1;
  }
  if (marker.fingerprint.size() != 32) {
    ThrowStatus(status::invalid_data, path + " is damaged: it names no key; the store's key is not looked for.");
  }
  return marker;
}

void WriteMarker(int dir, Marker const& marker) {
  std::string text =
      "tavrone: the key of this store is kept in the desktop's keyring (Secret Service), not in this folder.\n"
      "keyring " + marker.keyring + "\nfingerprint " + marker.fingerprint + "\n";
  std::string temporary = std::string(kMarkerFileName) + ".new";
  UniqueFd fd(RetryOnEintr([&] {
    return ::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kKeyFileMode);
  }));
  if (!fd) ThrowErrno(errno);
  WriteAll(fd.get(), reinterpret_cast<std::uint8_t const*>(text.data()), text.size());
  if (RetryOnEintr([&] { return ::fsync(fd.get()); }) != 0) ThrowErrno(errno);
  fd.reset();
  if (::renameat(dir, temporary.c_str(), dir, kMarkerFileName) != 0) ThrowErrno(errno);
  if (RetryOnEintr([&] { return ::fsync(dir); }) != 0) ThrowErrno(errno);
}

// Whether the items already written still open with `candidate`: of the
// first items in the item folder that open with `known` (the key they were
// written with), one is opened with `candidate` too. True when there is no
// such item to try.
bool OpensAnExistingItem(SecretKey const& known, SecretKey const& candidate) {
  std::string folder = XdgFolder("XDG_DATA_HOME", ".local/share") + "/" + kItemFolderBelowData;
  UniqueFd dir(RetryOnEintr([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
  if (!dir) return true;
  DIR* listing = ::fdopendir(::dup(dir.get()));
  if (!listing) return true;
  std::string machine_id = ReadMachineId();
  SecretKey known_working = DeriveWorkingKey(known, ::getuid(), machine_id);
  SecretKey candidate_working = DeriveWorkingKey(candidate, ::getuid(), machine_id);
  int tried = 0;
  bool opens = true;
  while (dirent* entry = ::readdir(listing)) {
    std::string_view name = entry->d_name;
    if (!name.ends_with(".dat") || tried >= kItemsTried) continue;
    UniqueFd item(RetryOnEintr(
        [&] { return ::openat(dir.get(), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); }));
    struct stat info {};
    if (!item || ::fstat(item.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kLargestItemTried) continue;
    std::vector<std::uint8_t> blob(static_cast<std::size_t>(info.st_size));
    try {
      blob.resize(ReadUpTo(item.get(), blob.data(), blob.size()));
      ++tried;
      OpenProtectedBlob(blob, known_working);
    } catch (PlatformError const&) {
      continue;  // not one of this key's; it proves nothing
    }
    try {
      OpenProtectedBlob(blob, candidate_working);
      opens = true;
    } catch (PlatformError const&) {
      opens = false;
    }
    break;
  }
  ::closedir(listing);
  return opens;
}

[[noreturn]] void ThrowKeyringUnanswered(Marker const& marker, std::string const& marker_path) {
  ThrowStatus(status::not_ready,
              "The store's key is kept in the keyring " + marker.keyring +
                  " of the desktop's Secret Service, which does not answer on the session bus (" + marker_path +
                  " says so). Start the session's keyring and try again; no new key is made.");
}

// The key the marker says the keyring holds.
SecretKey KeyFromKeyring(int dir, std::string const& folder, Marker const& marker) {
  std::string marker_path = folder + "/" + kMarkerFileName;
  com_ptr<ISecretService> keyring = OpenSecretService();
  if (!keyring || !keyring->Answers()) ThrowKeyringUnanswered(marker, marker_path);
  std::optional<std::string> kept = keyring->Find(folder);
  std::optional<SecretKey> key = kept ? KeyFromHex(*kept) : std::nullopt;
  if (kept) sodium_memzero(kept->data(), kept->size());
  if (!key) {
    ThrowStatus(status::file_not_found,
                "The store's key is missing from the keyring " + marker.keyring +
                    ": the items written with it cannot be opened, and no new key is made. Remove " + marker_path +
                    " to start a new store.");
  }
  if (Fingerprint(*key) != marker.fingerprint) {
    ThrowStatus(status::invalid_data, "The key in the keyring " + marker.keyring +
                                          " is not the store's key (" + marker_path +
                                          " names another); no new key is made.");
  }
  // A move that stopped between writing the marker and removing the file.
  std::string file_path = folder + "/" + kKeyFileName;
  if (std::optional<SecretKey> left = ReadFileKey(dir, file_path); left && SameKey(*left, *key)) {
    ::unlinkat(dir, kKeyFileName, 0);
  }
  return *key;
}

// Keeps the key in the keyring and checks it there: read back the same, and
// opening what the file key opened. Only then does the marker say where it
// is, and only then does the file go.
void MoveIntoKeyring(ISecretService& keyring, int dir, std::string const& folder, SecretKey const& key,
                     bool file_to_remove) {
  std::string text = Hex({key.data(), key.size()});
  std::string name = keyring.Keep(folder, text);
  sodium_memzero(text.data(), text.size());
  std::optional<std::string> back = keyring.Find(folder);
  std::optional<SecretKey> read = back ? KeyFromHex(*back) : std::nullopt;
  if (back) sodium_memzero(back->data(), back->size());
  if (!read || !SameKey(*read, key)) {
    ThrowStatus(status::invalid_data, "The keyring " + name + " did not give back the key it was given");
  }
  if (file_to_remove && !OpensAnExistingItem(key, *read)) {
    ThrowStatus(status::invalid_data, "The key read back from the keyring " + name + " does not open the items");
  }
  WriteMarker(dir, {name, Fingerprint(key)});
  if (file_to_remove) {
    if (::unlinkat(dir, kKeyFileName, 0) != 0 && errno != ENOENT) ThrowErrno(errno);
    if (RetryOnEintr([&] { return ::fsync(dir); }) != 0) ThrowErrno(errno);
  }
}

bool FileKeyChosen() {
  char const* choice = std::getenv(kKeyStoreVariable);
  return choice && std::string_view(choice) == "file";
}

}  // namespace

SecretKey LoadOrCreateMasterKey(std::string const& folder) {
  EnsureSodium();
  UniqueFd dir = OpenPrivateFolder(folder);
  std::string path = folder + "/" + kKeyFileName;
  FolderLock lock(dir.get());

  if (std::optional<Marker> marker = ReadMarker(dir.get(), folder + "/" + kMarkerFileName)) {
    return KeyFromKeyring(dir.get(), folder, *marker);
  }
  std::optional<SecretKey> file_key = ReadFileKey(dir.get(), path);
  com_ptr<ISecretService> keyring = FileKeyChosen() ? nullptr : OpenSecretService();
  if (!keyring || !keyring->Answers()) {
    return file_key ? *file_key : LoadOrCreateFileKey(dir.get(), path);
  }
  if (file_key) {
    // The items keep opening with the file key whatever happens here; a
    // move that cannot be made now is tried again by the next process.
    try {
      MoveIntoKeyring(*keyring, dir.get(), folder, *file_key, true);
    } catch (PlatformError const& error) {
      std::fprintf(stderr, "tavrone: the store's key stays in %s: %s\n", path.c_str(), error.message().c_str());
    }
    return *file_key;
  }
  // No key anywhere here: the keyring's, if it keeps one for this folder
  // (its marker lost), else a new one made there. A keyring that stays
  // locked fails this call before anything is made.
  std::optional<std::string> kept = keyring->Find(folder);
  std::optional<SecretKey> key = kept ? KeyFromHex(*kept) : std::nullopt;
  if (kept) sodium_memzero(kept->data(), kept->size());
  if (!key) {
    key.emplace();
    randombytes_buf(key->data(), key->size());
  }
  MoveIntoKeyring(*keyring, dir.get(), folder, *key, false);
  return *key;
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

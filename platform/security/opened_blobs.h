// The blobs this process sealed or opened lately, kept with their plain bytes
// so that opening the very same bytes again costs a comparison instead of a
// decryption.
//
// A stored value is read far more often than it is written, and
// XChaCha20-Poly1305 over a value costs several times the read of its file
// from the page cache. Opening is a function of the key and the blob's bytes
// alone, so when the bytes offered are exactly the bytes remembered, under
// the same working key, the remembered plain bytes are what opening them
// would give. Nothing else is trusted: not the file's name, size or times
// (a file system's clock ticks in milliseconds, and a file can be rewritten
// within one tick). Any change to the bytes, whoever makes it, makes them a
// blob not remembered, which is opened and checked afresh: a forged or damaged
// file is refused as before.
//
// The plain bytes stay in memory for longer than one call: until newer ones
// push them out (the amount is bounded), when they are wiped, or until the
// process ends. They are values the application's script holds anyway (in
// this process's bridge and in the page's memory), and whoever can read this
// process's memory runs as its user and can read the master key too.
//
// Implemented in opened_blobs.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/security/protected_blob.h"
#include "platform/storage/buffer.h"

namespace platform::security {

// A blob larger than this is not kept: reading it costs more than opening.
inline constexpr std::size_t kLargestRememberedBlob = 1 << 20;
// All kept blobs and plain bytes together, with a share for bookkeeping.
inline constexpr std::size_t kRememberedBytes = 8 << 20;

class OpenedBlobs {
 public:
  OpenedBlobs() = default;
  OpenedBlobs(OpenedBlobs const&) = delete;
  OpenedBlobs& operator=(OpenedBlobs const&) = delete;
  ~OpenedBlobs();

  // What OpenProtectedBlob(blob, working_key) gives, and raises what it
  // raises, as a buffer.
  storage::IBufferPtr Open(std::span<std::uint8_t const> blob, SecretKey const& working_key);

  // What Open gives when the blob is remembered under the key of that id;
  // empty otherwise. Raises invalid_data for a blob that is not one.
  storage::IBufferPtr Remembered(std::span<std::uint8_t const> blob, KeyId const& key_id);

  // The blob just sealed from the plain bytes under the key of that id,
  // handed back as it is; a copy of it is remembered as holding those bytes
  // when it is small enough. Text handed over as the only handle on its
  // buffer is kept as it is, not copied (the handle is then empty).
  storage::IBufferPtr Sealed(storage::IBufferPtr blob, storage::IBufferPtr& plain, KeyId const& key_id);

  // Notes that the blob, sealed under the key of that id, holds the plain
  // bytes (which are wiped when not kept).
  void Remember(std::vector<std::uint8_t> blob, std::vector<std::uint8_t> plain, KeyId const& key_id);

  // The number of bytes kept, bookkeeping included.
  std::size_t KeptBytes();

 private:
  struct Entry {
    std::string nonce;
    KeyId key_id{};
    std::vector<std::uint8_t> blob;
    std::string plain;  // a string, so that a value's text moves in and out
  };
  using Entries = std::list<Entry>;

  static std::size_t CostOf(Entry const& entry) noexcept;
  void Keep(std::vector<std::uint8_t> blob, std::string plain, KeyId const& key_id);
  // With the lock held.
  void Forget(Entries::iterator entry) noexcept;

  std::mutex mutex_;
  Entries entries_;  // the most recently used first
  std::unordered_map<std::string, Entries::iterator> by_nonce_;
  std::size_t bytes_ = 0;
};

// The process's one memory of opened blobs. Never destroyed: pool threads may
// open blobs while the process exits.
OpenedBlobs& ProcessOpenedBlobs();

}  // namespace platform::security

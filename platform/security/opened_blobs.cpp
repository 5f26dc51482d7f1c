#include "platform/security/opened_blobs.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

namespace platform::security {
namespace {

// A fair share for the list and map nodes and the nonce, so that many tiny
// values count for what they take.
constexpr std::size_t kEntryOverhead = 160;

std::string NonceOf(std::span<std::uint8_t const> blob) {
  BlobParts parts = ParseProtectedBlob(blob);
  return {reinterpret_cast<char const*>(parts.nonce.data()), parts.nonce.size()};
}

std::string TextOf(std::span<std::uint8_t const> bytes) {
  return {reinterpret_cast<char const*>(bytes.data()), bytes.size()};
}

// Plain bytes are a value's text more often than not: as a string, which
// the text conversion takes over instead of copying it once more.
storage::IBufferPtr PlainBufferOf(std::string_view text) { return storage::Buffer::Adopt(std::string(text)); }

}  // namespace

OpenedBlobs::~OpenedBlobs() {
  std::lock_guard lock(mutex_);
  while (!entries_.empty()) Forget(entries_.begin());
}

std::size_t OpenedBlobs::CostOf(Entry const& entry) noexcept {
  return entry.blob.size() + entry.plain.size() + kEntryOverhead;
}

void OpenedBlobs::Forget(Entries::iterator entry) noexcept {
  if (!entry->plain.empty()) sodium_memzero(entry->plain.data(), entry->plain.size());
  bytes_ -= CostOf(*entry);
  by_nonce_.erase(entry->nonce);
  entries_.erase(entry);
}

storage::IBufferPtr OpenedBlobs::Remembered(std::span<std::uint8_t const> blob, KeyId const& key_id) {
  std::string nonce = NonceOf(blob);
  std::lock_guard lock(mutex_);
  auto found = by_nonce_.find(nonce);
  if (found == by_nonce_.end()) return nullptr;
  Entry const& entry = *found->second;
  if (entry.key_id != key_id || !std::equal(blob.begin(), blob.end(), entry.blob.begin(), entry.blob.end())) {
    return nullptr;
  }
  entries_.splice(entries_.begin(), entries_, found->second);
  return PlainBufferOf(entry.plain);
}

storage::IBufferPtr OpenedBlobs::Open(std::span<std::uint8_t const> blob, SecretKey const& working_key) {
  KeyId key_id = KeyIdOf(working_key);
  if (storage::IBufferPtr remembered = Remembered(blob, key_id)) return remembered;
  std::vector<std::uint8_t> plain = OpenProtectedBlob(blob, working_key);
  // Too large to be kept: the plain bytes become the buffer as they are.
  if (blob.size() > kLargestRememberedBlob) return storage::Buffer::Adopt(std::move(plain));
  storage::IBufferPtr opened = storage::Buffer::Adopt(TextOf(plain));
  Remember({blob.begin(), blob.end()}, std::move(plain), key_id);
  return opened;
}

storage::IBufferPtr OpenedBlobs::Sealed(storage::IBufferPtr blob, storage::IBufferPtr& plain, KeyId const& key_id) {
  std::span<std::uint8_t const> bytes = storage::BufferBytes(*blob);
  if (bytes.size() > kLargestRememberedBlob) return blob;
  std::optional<std::string> text = storage::Buffer::TakeText(plain);
  // A copy of its own: the buffer handed back can be written to, and what is
  // written there must never become bytes taken to hold this text.
  Keep({bytes.begin(), bytes.end()}, text ? std::move(*text) : TextOf(storage::BufferBytes(*plain)), key_id);
  return blob;
}

void OpenedBlobs::Remember(std::vector<std::uint8_t> blob, std::vector<std::uint8_t> plain, KeyId const& key_id) {
  std::string text = TextOf(plain);
  if (!plain.empty()) sodium_memzero(plain.data(), plain.size());
  Keep(std::move(blob), std::move(text), key_id);
}

void OpenedBlobs::Keep(std::vector<std::uint8_t> blob, std::string plain, KeyId const& key_id) {
  if (blob.size() > kLargestRememberedBlob) {
    if (!plain.empty()) sodium_memzero(plain.data(), plain.size());
    return;
  }
  std::string nonce = NonceOf(blob);
  Entry entry{std::move(nonce), key_id, std::move(blob), std::move(plain)};
  std::size_t cost = CostOf(entry);
  std::lock_guard lock(mutex_);
  if (auto same = by_nonce_.find(entry.nonce); same != by_nonce_.end()) Forget(same->second);
  while (!entries_.empty() && bytes_ + cost > kRememberedBytes) Forget(std::prev(entries_.end()));
  entries_.push_front(std::move(entry));
  by_nonce_.emplace(entries_.front().nonce, entries_.begin());
  bytes_ += cost;
}

std::size_t OpenedBlobs::KeptBytes() {
  std::lock_guard lock(mutex_);
  return bytes_;
}

OpenedBlobs& ProcessOpenedBlobs() {
  static auto* const blobs = new OpenedBlobs;
  return *blobs;
}

}  // namespace platform::security

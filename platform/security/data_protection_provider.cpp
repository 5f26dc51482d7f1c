#include "platform/security/data_protection_provider.h"

#include <optional>

#include "platform/security/opened_blobs.h"
#include "platform/security/protected_blob.h"
#include "platform/security/protection_key.h"

namespace platform::security {
namespace {

// The largest blob opened where it is asked, when not remembered: opening 16
// KiB takes about as long as the hand-over to the pool and back.
constexpr std::size_t kQuickOpenLimit = 16 << 10;

}  // namespace

IAsyncOperation<storage::IBufferPtr> DataProtectionProvider::ProtectAsync(storage::IBufferPtr data) {
  if (!data) ThrowStatus(status::pointer);
  std::u16string descriptor = descriptor_;
  return RunInBackground([descriptor, data = std::move(data)]() mutable -> storage::IBufferPtr {
    if (descriptor.empty()) ThrowStatus(status::invalid_argument);
    if (descriptor != kLocalUserDescriptor) ThrowStatus(status::not_supported);
    SecretKey key = CurrentWorkingKey();
    KeyId key_id = KeyIdOf(key);
    std::span<std::uint8_t const> plain = storage::BufferBytes(*data);
    std::size_t size = ProtectedBlobSize(plain.size());
    // Sealed straight into the buffer handed back, which nothing clears first.
    storage::IBufferPtr blob = storage::Buffer::OfLength(size);
    SealProtectedBlobInto({blob->data(), size}, plain, key, key_id);
    // A value read back soon after it was written is then not decrypted. A
    // value handed over with the only handle on it is kept without a copy.
    return ProcessOpenedBlobs().Sealed(std::move(blob), data, key_id);
  });
}

IAsyncOperation<storage::IBufferPtr> DataProtectionProvider::UnprotectAsync(
    storage::IBufferPtr data) {
  if (!data) ThrowStatus(status::pointer);
  // Where it is asked when the key is made already and the blob is one
  // remembered or small enough to open in about the time of a hand-over.
  auto quick = [data]() -> std::optional<storage::IBufferPtr> {
    std::span<std::uint8_t const> blob = storage::BufferBytes(*data);
    ParseProtectedBlob(blob);
    std::optional<SecretKey> key = KeptWorkingKey();
    if (!key) return std::nullopt;
    if (blob.size() <= kQuickOpenLimit) return ProcessOpenedBlobs().Open(blob, *key);
    if (storage::IBufferPtr remembered = ProcessOpenedBlobs().Remembered(blob, KeyIdOf(*key))) return remembered;
    return std::nullopt;
  };
  return RunAtOnceOrInBackground(quick, [data]() -> storage::IBufferPtr {
    // The blob's form is checked before any key is looked at, so damaged
    // input never creates a key file.
    ParseProtectedBlob(storage::BufferBytes(*data));
    return ProcessOpenedBlobs().Open(storage::BufferBytes(*data), CurrentWorkingKey());
  });
}

}  // namespace platform::security

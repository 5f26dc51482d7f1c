#include "platform/security/data_protection_provider.h"

#include "platform/security/opened_blobs.h"
#include "platform/security/protected_blob.h"
#include "platform/security/protection_key.h"

namespace platform::security {

IAsyncOperation<storage::IBufferPtr> DataProtectionProvider::ProtectAsync(storage::IBufferPtr data) {
  if (!data) ThrowStatus(status::pointer);
  std::u16string descriptor = descriptor_;
  return RunInBackground([descriptor, data]() -> storage::IBufferPtr {
    if (descriptor.empty()) ThrowStatus(status::invalid_argument);
    if (descriptor != kLocalUserDescriptor) ThrowStatus(status::not_supported);
    SecretKey key = CurrentWorkingKey();
    std::span<std::uint8_t const> plain = storage::BufferBytes(*data);
    // A value read back soon after it was written is then not decrypted.
    return ProcessOpenedBlobs().Sealed(SealProtectedBlob(plain, key), plain, KeyIdOf(key));
  });
}

IAsyncOperation<storage::IBufferPtr> DataProtectionProvider::UnprotectAsync(
    storage::IBufferPtr data) {
  if (!data) ThrowStatus(status::pointer);
  return RunInBackground([data]() -> storage::IBufferPtr {
    // The blob's form is checked before any key is looked at, so damaged
    // input never creates a key file.
    ParseProtectedBlob(storage::BufferBytes(*data));
    return ProcessOpenedBlobs().Open(storage::BufferBytes(*data), CurrentWorkingKey());
  });
}

}  // namespace platform::security

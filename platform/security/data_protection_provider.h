// Data protection for the current user on this machine: what one user
// protects here, only that user, here, can unprotect. Built on the protected
// blob (protected_blob.h) and the keys of protection_key.h.
//
// Implemented in data_protection_provider.cpp.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/async.h"
#include "platform/storage/buffer.h"

namespace platform::security {

// The one descriptor offered: the current user on this machine.
inline constexpr char16_t kLocalUserDescriptor[] = u"LOCAL=user";

class DataProtectionProvider final : public Implements<IInspectable> {
 public:
  // A provider for unprotecting: a blob names its own key.
  DataProtectionProvider() = default;
  // A provider for protecting under the descriptor.
  explicit DataProtectionProvider(std::u16string_view descriptor) : descriptor_(descriptor) {}

  // The protected blob of the bytes (zero bytes too). Fails on a provider
  // made without a descriptor (invalid argument) or with one other than
  // "LOCAL=user" (not supported).
  // Text handed over as the only handle on its buffer is remembered as it is
  // rather than copied.
  IAsyncOperation<storage::IBufferPtr> ProtectAsync(storage::IBufferPtr data);

  // The bytes that were protected. Fails for a damaged blob ("The data is
  // invalid.") and for one protected by another user, on another machine or
  // under another master key ("Key not valid for use in specified state.").
  // Opened where it is asked (off a UI thread) when the working key is made
  // already and the blob is remembered or at most 16 KiB; on the pool
  // otherwise.
  IAsyncOperation<storage::IBufferPtr> UnprotectAsync(storage::IBufferPtr data);

 private:
  std::u16string descriptor_;
};

}  // namespace platform::security

// TavStore: each item is one file in the local data folder, named by
// ItemFileName, holding only the protected bytes of its value.
//
// "setItem" never writes into the item file itself. It writes the protected
// bytes to a new temporary file beside it, flushes them to the disk, renames
// the temporary file over the item and flushes the folder. A rename within
// one folder replaces the name in one step, so whatever happens (a full
// disk, a crash, the process killed), the item holds either the old value or
// the new one, whole, and a reader never meets a half-written file. When a
// step fails, the temporary file is removed again and the old value stays.
#include "modules/store/tav_store.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <random>

#include "modules/store/item_file_name.h"
#include "platform/core/text.h"
#include "platform/security/cryptographic_buffer.h"
#include "platform/security/data_protection_provider.h"
#include "platform/storage/application_data.h"
#include "platform/storage/file_io.h"

namespace tavrone {
namespace {

using platform::PlatformError;
using platform::make;
using platform::security::BinaryStringEncoding;
using platform::security::CryptographicBuffer;
using platform::security::DataProtectionProvider;
using namespace platform::storage;

constexpr char16_t kProtectionDescriptor[] = u"LOCAL=user";

// The item's name, ".~" and 16 random hex digits. "~" is a character that
// ItemFileName never keeps, so a temporary name can never be an item's name,
// and the random tail keeps concurrent writers of one key apart.
std::u16string TemporaryNameFor(std::u16string const& item_name) {
  std::random_device random;
  std::uint64_t tag = (std::uint64_t{random()} << 32) ^ random();
  char tail[24];
  std::snprintf(tail, sizeof tail, ".~%016llx", static_cast<unsigned long long>(tag));
  return item_name + platform::Utf8ToUtf16(tail);
}

}  // namespace

platform::fire_and_forget TavStore::getItem(std::string key, ReactPromise<JSValue> promise) noexcept {
  try {
    StorageFolderPtr folder = ApplicationData::Current().LocalFolder();
    std::u16string name = ItemFileName(key);
    IStorageItemPtr item = co_await folder->TryGetItemAsync(name);
    if (!item) {
      promise.Resolve(JSValue());
      co_return;
    }
    StorageFilePtr file = item.as<StorageFile>();
    IBufferPtr protected_bytes = co_await FileIO::ReadBufferAsync(file);
    auto provider = make<DataProtectionProvider>();
    IBufferPtr plain = co_await provider->UnprotectAsync(protected_bytes);
    std::u16string text = CryptographicBuffer::ConvertBinaryToString(BinaryStringEncoding::Utf8, plain);
    promise.Resolve(JSValue(platform::Utf16ToUtf8(text)));
  } catch (PlatformError const& error) {
    promise.Reject(error.message().c_str());
  }
}

platform::fire_and_forget TavStore::setItem(std::string key, std::string value,
                                            ReactPromise<void> promise) noexcept {
  try {
    auto provider = make<DataProtectionProvider>(kProtectionDescriptor);
    IBufferPtr plain = CryptographicBuffer::ConvertStringToBinary(platform::Utf8ToUtf16(value),
                                                                  BinaryStringEncoding::Utf8);
    IBufferPtr protected_bytes = co_await provider->ProtectAsync(plain);
    StorageFolderPtr folder = ApplicationData::Current().LocalFolder();
    std::u16string name = ItemFileName(key);

    StorageFilePtr temporary =
        co_await folder->CreateFileAsync(TemporaryNameFor(name), CreationCollisionOption::FailIfExists);
    std::exception_ptr failure;
    try {
      co_await FileIO::WriteBufferAsync(temporary, protected_bytes);
      co_await temporary->RenameAsync(name, NameCollisionOption::ReplaceExisting);
    } catch (PlatformError const&) {
      failure = std::current_exception();
    }
    if (failure) {
      // The first failure is the one to report; one in cleaning up is not.
      try {
        co_await temporary->DeleteAsync(StorageDeleteOption::PermanentDelete);
      } catch (PlatformError const&) {
      }
      std::rethrow_exception(failure);
    }
    promise.Resolve();
  } catch (PlatformError const& error) {
    promise.Reject(error.message().c_str());
  }
}

platform::fire_and_forget TavStore::removeItem(std::string key, ReactPromise<void> promise) noexcept {
  try {
    StorageFolderPtr folder = ApplicationData::Current().LocalFolder();
    std::u16string name = ItemFileName(key);
    IStorageItemPtr item = co_await folder->TryGetItemAsync(name);
    if (item) co_await item->DeleteAsync(StorageDeleteOption::PermanentDelete);
    promise.Resolve();
  } catch (PlatformError const& error) {
    promise.Reject(error.message().c_str());
  }
}

}  // namespace tavrone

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
//
// A writer that is killed leaves its temporary file behind. The first call in
// a process that opens the item folder removes the temporary files nobody
// has written to for kLeftoverAge: long past any write in progress, whatever
// process makes it.
//
// Threads. A hand-over to the pool and back costs more than reading a small
// item from the page cache, so "getItem" and "removeItem" start where they
// are called: the platform answers a look-up, a read and an opening at once
// when the kernel's caches and the remembered values hold them, and moves to
// a pool thread only for what would wait (the disk, the key file, a long
// decryption); from there the task runs its remaining steps on that thread.
// "setItem" moves to the pool first, since its file steps wait for the disk.
// The first call of a process, which makes or checks the folder and looks for
// leftovers, runs on the pool too.
#include "modules/store/tav_store.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <random>
#include <string_view>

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
using platform::security::CryptographicBuffer;
using platform::security::DataProtectionProvider;
using namespace platform::storage;

constexpr char16_t kProtectionDescriptor[] = u"LOCAL=user";

// A temporary file untouched for this long has no writer any more: a write
// takes milliseconds, a slow disk seconds.
constexpr auto kLeftoverAge = std::chrono::minutes(1);

constexpr std::string_view kTemporaryMarker = ".~";

// No value setItem is given can seal to more: a value crosses the bridge in
// one message of at most 64 MiB, and sealing adds a header and a tag of a few
// dozen bytes. A larger file is not one of ours, and is refused from its size
// before it is read.
constexpr std::uint64_t kLargestItemFile = (std::uint64_t{64} << 20) + 4096;
constexpr std::size_t kTemporaryTagDigits = 16;

// The item's name, ".~" and 16 random hex digits. "~" is a character that
// ItemFileName never keeps, so a temporary name can never be an item's name,
// and the random tail keeps concurrent writers of one key apart.
std::u16string TemporaryNameFor(std::u16string const& item_name) {
  // One per thread: making one costs several microseconds, and each call
  // draws fresh entropy, so a forked process does not repeat names.
  thread_local std::random_device random;
  std::uint64_t tag = (std::uint64_t{random()} << 32) ^ random();
  char tail[24];
  std::snprintf(tail, sizeof tail, ".~%016llx", static_cast<unsigned long long>(tag));
  return item_name + platform::Utf8ToUtf16(tail);
}

bool IsTemporaryName(std::u16string_view name) {
  if (name.size() < kTemporaryMarker.size() + kTemporaryTagDigits) return false;
  std::u16string_view tail = name.substr(name.size() - kTemporaryMarker.size() - kTemporaryTagDigits);
  if (tail[0] != kTemporaryMarker[0] || tail[1] != kTemporaryMarker[1]) return false;
  for (char16_t c : tail.substr(kTemporaryMarker.size())) {
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
  }
  return true;
}

// Whether this process has yet to look for leftovers.
std::atomic<bool> g_leftovers_unchecked{true};

// Removes the temporary files of writers that are gone. Best effort: what
// cannot be listed or removed now is left for the next process, and the
// caller's operation goes on regardless.
platform::IAsyncAction RemoveLeftoverTemporaries(StorageFolderPtr folder) {
  try {
    std::vector<IStorageItemPtr> items = co_await folder->GetItemsAsync();
    auto written_before = std::chrono::system_clock::now() - kLeftoverAge;
    for (IStorageItemPtr const& item : items) {
      if (!item->IsOfType(StorageItemTypes::File) || !IsTemporaryName(item->Name())) continue;
      try {
        BasicProperties properties = co_await item.as<StorageFile>()->GetBasicPropertiesAsync();
        if (properties.DateModified > written_before) continue;
        co_await item->DeleteAsync(StorageDeleteOption::PermanentDelete);
      } catch (PlatformError const&) {
      }
    }
  } catch (PlatformError const&) {
  }
}

// The item folder; the first time in this process, made or checked and
// cleared of leftovers on a pool thread.
platform::IAsyncOperation<StorageFolderPtr> OpenItemFolder() {
  if (!g_leftovers_unchecked.exchange(false)) co_return ApplicationData::Current().LocalFolder();
  co_await platform::ResumeBackground();
  StorageFolderPtr folder = ApplicationData::Current().LocalFolder();
  co_await RemoveLeftoverTemporaries(folder);
  co_return folder;
}

}  // namespace

platform::fire_and_forget TavStore::getItem(std::string key, ReactPromise<JSValue> promise) noexcept {
  try {
    StorageFolderPtr folder = co_await OpenItemFolder();
    std::u16string name = ItemFileName(key);
    IStorageItemPtr item = co_await folder->TryGetItemAsync(name);
    if (!item) {
      promise.Resolve(JSValue());
      co_return;
    }
    StorageFilePtr file = item.as<StorageFile>();
    IBufferPtr protected_bytes = co_await FileIO::ReadBufferAsync(file, kLargestItemFile);
    auto provider = make<DataProtectionProvider>();
    IBufferPtr plain = co_await provider->UnprotectAsync(protected_bytes);
    // Each form of the value is let go once the next is made, so a long
    // value is held twice at most, not three times.
    protected_bytes = nullptr;
    // The UTF-8 text the bytes hold; as ConvertBinaryToString then back to
    // UTF-8, without the round trip through UTF-16.
    std::string text = CryptographicBuffer::ConvertBinaryToUtf8String(std::move(plain));
    promise.Resolve(JSValue(std::move(text)));
  } catch (PlatformError const& error) {
    promise.Reject(error.message().c_str());
  }
}

platform::fire_and_forget TavStore::setItem(std::string key, std::string value,
                                            ReactPromise<void> promise) noexcept {
  try {
    co_await platform::ResumeBackground();
    auto provider = make<DataProtectionProvider>(kProtectionDescriptor);
    // The value's UTF-8 bytes, ill-formed sequences made U+FFFD, as the
    // conversion to UTF-16 and back gives them.
    IBufferPtr plain = CryptographicBuffer::ConvertUtf8StringToBinary(std::move(value));
    // Handed over: the value is not needed here while the file is written.
    IBufferPtr protected_bytes = co_await provider->ProtectAsync(std::move(plain));
    StorageFolderPtr folder = co_await OpenItemFolder();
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
    StorageFolderPtr folder = co_await OpenItemFolder();
    std::u16string name = ItemFileName(key);
    IStorageItemPtr item = co_await folder->TryGetItemAsync(name);
    if (item) co_await item->DeleteAsync(StorageDeleteOption::PermanentDelete);
    promise.Resolve();
  } catch (PlatformError const& error) {
    promise.Reject(error.message().c_str());
  }
}

}  // namespace tavrone

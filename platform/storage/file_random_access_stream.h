// A read-only stream over an open file. Private to the storage area; callers
// get it from StorageFile::OpenReadAsync.
#pragma once

#include <mutex>

#include "platform/storage/streams.h"
#include "platform/core/unique_fd.h"

namespace platform::storage {

class FileRandomAccessStream final : public Implements<IRandomAccessStream> {
 public:
  explicit FileRandomAccessStream(UniqueFd fd) : fd_(std::move(fd)) {}

  // Reads on the worker pool; fewer bytes than asked only at the end.
  IAsyncOperation<IBufferPtr> ReadAsync(IBufferPtr buffer, std::uint32_t count,
                                        InputStreamOptions options) override;
  // The stream is read-only: writing fails with access denied.
  IAsyncOperation<std::uint32_t> WriteAsync(IBufferPtr buffer) override;
  IAsyncOperation<bool> FlushAsync() override;

  std::uint64_t Size() override;
  std::uint64_t Position() override;
  void Seek(std::uint64_t position) override;
  bool CanRead() const noexcept override { return true; }
  bool CanWrite() const noexcept override { return false; }

 private:
  UniqueFd fd_;
  std::mutex mutex_;
  std::uint64_t position_ = 0;
};

}  // namespace platform::storage

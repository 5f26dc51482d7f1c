// A read-only stream over an open file. Private to the storage area; callers
// get it from StorageFile::OpenReadAsync.
//
// Implemented in file_random_access_stream.cpp.
#pragma once

#include "platform/core/unique_fd.h"
#include "platform/storage/random_access_stream_base.h"

namespace platform::storage {

class FileRandomAccessStream final : public RandomAccessStreamBase {
 public:
  explicit FileRandomAccessStream(UniqueFd fd) : fd_(std::move(fd)) {}

  // The stream is read-only: writing fails with access denied.
  IAsyncOperation<std::uint32_t> WriteAsync(IBufferPtr buffer) override;
  IAsyncOperation<bool> FlushAsync() override;
  bool CanRead() const noexcept override { return true; }
  bool CanWrite() const noexcept override { return false; }

 private:
  std::uint32_t ReadAt(std::uint64_t position, std::uint8_t* into, std::uint32_t count) override;
  std::uint64_t Length() override;
  // Reads go to the disk: on the worker pool.
  bool ReadingBlocks() const noexcept override { return true; }

  UniqueFd fd_;
};

}  // namespace platform::storage

// A stream held in memory; it starts empty and grows with each write. The
// operations have nothing to wait for, so they complete before they return.
//
// Implemented in in_memory_random_access_stream.cpp.
#pragma once

#include <span>
#include <vector>

#include "platform/storage/random_access_stream_base.h"

namespace platform::storage {

class InMemoryRandomAccessStream final : public RandomAccessStreamBase {
 public:
  InMemoryRandomAccessStream() = default;

  IAsyncOperation<std::uint32_t> WriteAsync(IBufferPtr buffer) override;
  IAsyncOperation<bool> FlushAsync() override;
  bool CanRead() const noexcept override { return true; }
  bool CanWrite() const noexcept override { return true; }

  // The same as WriteAsync, for code that produces its bytes on the spot (an
  // encoder's output callback).
  void Write(std::span<std::uint8_t const> bytes);

 private:
  std::uint32_t ReadAt(std::uint64_t position, std::uint8_t* into, std::uint32_t count) override;
  std::uint64_t Length() override { return bytes_.size(); }
  bool ReadingBlocks() const noexcept override { return false; }

  std::vector<std::uint8_t> bytes_;
};

}  // namespace platform::storage

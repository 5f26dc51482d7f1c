// A stream held in memory; it starts empty and grows with each write. The
// operations have nothing to wait for, so they complete before they return.
#pragma once

#include <mutex>
#include <span>
#include <vector>

#include "platform/storage/streams.h"

namespace platform::storage {

class InMemoryRandomAccessStream final : public Implements<IRandomAccessStream> {
 public:
  InMemoryRandomAccessStream() = default;

  IAsyncOperation<IBufferPtr> ReadAsync(IBufferPtr buffer, std::uint32_t count,
                                        InputStreamOptions options) override;
  IAsyncOperation<std::uint32_t> WriteAsync(IBufferPtr buffer) override;
  IAsyncOperation<bool> FlushAsync() override;

  std::uint64_t Size() override;
  std::uint64_t Position() override;
  void Seek(std::uint64_t position) override;
  bool CanRead() const noexcept override { return true; }
  bool CanWrite() const noexcept override { return true; }

  // The same as WriteAsync, for code that produces its bytes on the spot (an
  // encoder's output callback).
  void Write(std::span<std::uint8_t const> bytes);

 private:
  std::mutex mutex_;
  std::vector<std::uint8_t> bytes_;
  std::uint64_t position_ = 0;
};

}  // namespace platform::storage

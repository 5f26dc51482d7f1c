#include "platform/storage/in_memory_random_access_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace platform::storage {

std::uint32_t InMemoryRandomAccessStream::ReadAt(std::uint64_t position, std::uint8_t* into,
                                                 std::uint32_t count) {
  std::uint64_t available = position < bytes_.size() ? bytes_.size() - position : 0;
  auto taken = static_cast<std::uint32_t>(std::min<std::uint64_t>(available, count));
  if (taken > 0) std::memcpy(into, bytes_.data() + position, taken);
  return taken;
}

IAsyncOperation<std::uint32_t> InMemoryRandomAccessStream::WriteAsync(IBufferPtr buffer) {
  return CompletedAtOnce<std::uint32_t>([&] {
    if (!buffer) ThrowStatus(status::pointer);
    Write(BufferBytes(*buffer));
    return buffer->Length();
  });
}

IAsyncOperation<bool> InMemoryRandomAccessStream::FlushAsync() {
  return CompletedAtOnce<bool>([] { return true; });
}

void InMemoryRandomAccessStream::Write(std::span<std::uint8_t const> bytes) {
  std::lock_guard lock(mutex_);
  if (bytes.empty()) return;
  if (position_ > std::numeric_limits<std::size_t>::max() - bytes.size()) {
    ThrowStatus(status::out_of_memory);
  }
  std::size_t end = static_cast<std::size_t>(position_) + bytes.size();
  if (end > bytes_.size()) bytes_.resize(end);
  std::memcpy(bytes_.data() + position_, bytes.data(), bytes.size());
  position_ = end;
}

}  // namespace platform::storage

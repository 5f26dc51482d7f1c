#include "platform/storage/in_memory_random_access_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace platform::storage {
namespace {

template <class T, class F>
IAsyncOperation<T> CompletedAtOnce(F work) {
  AsyncCompletion<T> completion;
  try {
    completion.Complete(work());
  } catch (...) {
    completion.Fail(std::current_exception());
  }
  return completion.Operation();
}

}  // namespace

IAsyncOperation<IBufferPtr> InMemoryRandomAccessStream::ReadAsync(IBufferPtr buffer,
                                                                  std::uint32_t count,
                                                                  InputStreamOptions) {
  return CompletedAtOnce<IBufferPtr>([&] {
    if (!buffer) ThrowStatus(status::pointer);
    if (count > buffer->Capacity()) ThrowStatus(status::invalid_argument);
    std::lock_guard lock(mutex_);
    std::uint64_t available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    auto taken = static_cast<std::uint32_t>(std::min<std::uint64_t>(available, count));
    if (taken > 0) std::memcpy(buffer->data(), bytes_.data() + position_, taken);
    buffer->Length(taken);
    position_ += taken;
    return buffer;
  });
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

std::uint64_t InMemoryRandomAccessStream::Size() {
  std::lock_guard lock(mutex_);
  return bytes_.size();
}

std::uint64_t InMemoryRandomAccessStream::Position() {
  std::lock_guard lock(mutex_);
  return position_;
}

void InMemoryRandomAccessStream::Seek(std::uint64_t position) {
  std::lock_guard lock(mutex_);
  position_ = position;
}

}  // namespace platform::storage

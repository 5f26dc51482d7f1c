#include "platform/storage/random_access_stream_base.h"

namespace platform::storage {

IAsyncOperation<IBufferPtr> RandomAccessStreamBase::ReadAsync(IBufferPtr buffer, std::uint32_t count,
                                                              InputStreamOptions) {
  // Raised by the call for a stream that reads in the background, by the
  // operation for one that is over at once.
  auto check = [&] {
    if (!buffer) ThrowStatus(status::pointer);
    if (count > buffer->Capacity()) ThrowStatus(status::invalid_argument);
  };
  com_ptr<RandomAccessStreamBase> self(this);
  auto read = [self, buffer, count]() -> IBufferPtr {
    std::lock_guard lock(self->mutex_);
    std::uint32_t done = self->ReadAt(self->position_, buffer->data(), count);
    self->position_ += done;
    buffer->Length(done);
    return buffer;
  };
  if (ReadingBlocks()) {
    check();
    return RunInBackground(std::move(read));
  }
  return CompletedAtOnce<IBufferPtr>([&] {
    check();
    return read();
  });
}

std::uint64_t RandomAccessStreamBase::Size() {
  std::lock_guard lock(mutex_);
  return Length();
}

std::uint64_t RandomAccessStreamBase::Position() {
  std::lock_guard lock(mutex_);
  return position_;
}

void RandomAccessStreamBase::Seek(std::uint64_t position) {
  std::lock_guard lock(mutex_);
  position_ = position;
}

}  // namespace platform::storage

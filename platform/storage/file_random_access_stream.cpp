#include "platform/storage/file_random_access_stream.h"

#include <sys/stat.h>
#include <unistd.h>

namespace platform::storage {

IAsyncOperation<IBufferPtr> FileRandomAccessStream::ReadAsync(IBufferPtr buffer,
                                                              std::uint32_t count,
                                                              InputStreamOptions) {
  if (!buffer) ThrowStatus(status::pointer);
  if (count > buffer->Capacity()) ThrowStatus(status::invalid_argument);
  com_ptr<FileRandomAccessStream> self(this);
  return RunInBackground([self, buffer, count]() -> IBufferPtr {
    std::lock_guard lock(self->mutex_);
    std::uint32_t done = 0;
    while (done < count) {
      ssize_t got = RetryOnEintr([&] {
        return ::pread(self->fd_.get(), buffer->data() + done, count - done,
                       static_cast<off_t>(self->position_ + done));
      });
      if (got < 0) ThrowErrno(errno);
      if (got == 0) break;
      done += static_cast<std::uint32_t>(got);
    }
    self->position_ += done;
    buffer->Length(done);
    return buffer;
  });
}

IAsyncOperation<std::uint32_t> FileRandomAccessStream::WriteAsync(IBufferPtr) {
  return RunInBackground([]() -> std::uint32_t { ThrowStatus(status::access_denied); });
}

IAsyncOperation<bool> FileRandomAccessStream::FlushAsync() {
  return RunInBackground([] { return true; });
}

std::uint64_t FileRandomAccessStream::Size() {
  struct stat info {};
  if (::fstat(fd_.get(), &info) != 0) ThrowErrno(errno);
  return static_cast<std::uint64_t>(info.st_size);
}

std::uint64_t FileRandomAccessStream::Position() {
  std::lock_guard lock(mutex_);
  return position_;
}

void FileRandomAccessStream::Seek(std::uint64_t position) {
  std::lock_guard lock(mutex_);
  position_ = position;
}

}  // namespace platform::storage

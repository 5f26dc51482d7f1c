#include "platform/storage/file_random_access_stream.h"

#include <sys/stat.h>
#include <unistd.h>

namespace platform::storage {

std::uint32_t FileRandomAccessStream::ReadAt(std::uint64_t position, std::uint8_t* into,
                                             std::uint32_t count) {
  std::uint32_t done = 0;
  while (done < count) {
    ssize_t got = RetryOnEintr([&] {
      return ::pread(fd_.get(), into + done, count - done, static_cast<off_t>(position + done));
    });
    if (got < 0) ThrowErrno(errno);
    if (got == 0) break;
    done += static_cast<std::uint32_t>(got);
  }
  return done;
}

std::uint64_t FileRandomAccessStream::Length() {
  struct stat info {};
  if (::fstat(fd_.get(), &info) != 0) ThrowErrno(errno);
  return static_cast<std::uint64_t>(info.st_size);
}

IAsyncOperation<std::uint32_t> FileRandomAccessStream::WriteAsync(IBufferPtr) {
  return RunInBackground([]() -> std::uint32_t { ThrowStatus(status::access_denied); });
}

IAsyncOperation<bool> FileRandomAccessStream::FlushAsync() {
  return RunInBackground([] { return true; });
}

}  // namespace platform::storage

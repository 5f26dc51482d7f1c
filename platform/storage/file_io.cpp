#include "platform/storage/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "platform/core/text.h"

namespace platform::storage {

namespace {

// The largest file read where the read is asked for: more is worth the
// hand-over to the pool even from the page cache.
constexpr std::uint64_t kQuickReadLimit = 1 << 20;

// The whole content of a regular file when its name is in the kernel's lookup
// cache and its bytes in the page cache; empty when any of it would have to
// wait for the disk, or on any failure (the full read then meets it again).
std::optional<IBufferPtr> ReadCached(StorageFile& file, std::uint64_t largest) {
  // The descriptor its look-up opened, or one opened now.
  StorageFile::OpenedForReading opened = file.TakeDescriptorForReading();
  if (!opened.fd) {
    opened.fd = file.Location().OpenCached(O_RDONLY | O_NONBLOCK);
    if (!opened.fd) return std::nullopt;
    struct stat info {};
    if (::fstat(opened.fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    opened.size = static_cast<std::uint64_t>(info.st_size);
  }
  UniqueFd const& fd = opened.fd;
  // Too large to be read here, or at all (the full read refuses it).
  if (opened.size > kQuickReadLimit || opened.size > largest) return std::nullopt;
  auto size = static_cast<std::uint32_t>(opened.size);
  auto buffer = make<Buffer>(size);
  std::uint32_t done = 0;
  while (done < size) {
    iovec into{buffer->data() + done, size - done};
    ssize_t got = RetryOnEintr([&] { return ::preadv2(fd.get(), &into, 1, done, RWF_NOWAIT); });
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    done += static_cast<std::uint32_t>(got);
  }
  buffer->Length(done);
  return buffer;
}

}  // namespace

IAsyncOperation<IBufferPtr> FileIO::ReadBufferAsync(StorageFilePtr file, std::uint64_t largest) {
  if (!file) ThrowStatus(status::pointer);
  largest = std::min(largest, kLargestBuffer);
  return RunAtOnceOrInBackground(
      [file, largest] { return ReadCached(*file, largest); },
      [file, largest]() -> IBufferPtr {
        // Non-blocking, so a pipe bearing the name cannot hang the open.
        UniqueFd fd = file->Location().Open(O_RDONLY | O_NONBLOCK);
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0) ThrowErrno(errno);
        if (static_cast<std::uint64_t>(info.st_size) > largest) {
          ThrowStatus(StatusFromErrno(EFBIG),
                      Utf16ToUtf8(file->Path()) + " holds " + std::to_string(info.st_size) +
                          " bytes, more than the " + std::to_string(largest) +
                          " it may; it is not read");
        }
        auto size = static_cast<std::uint32_t>(info.st_size);
        auto buffer = make<Buffer>(size);
        std::uint32_t done = 0;
        // A file that shrinks meanwhile gives what is there; one that grows is
        // read up to the size it had when opened.
        while (done < size) {
          ssize_t got =
              RetryOnEintr([&] { return ::read(fd.get(), buffer->data() + done, size - done); });
          if (got < 0) ThrowErrno(errno);
          if (got == 0) break;
          done += static_cast<std::uint32_t>(got);
        }
        buffer->Length(done);
        return buffer;
      });
}

IAsyncAction FileIO::WriteBufferAsync(StorageFilePtr file, IBufferPtr buffer) {
  if (!file || !buffer) ThrowStatus(status::pointer);
  return RunInBackground([file, buffer] {
    // A file just created empty is written through the descriptor it was
    // created with: the same as opening it again with O_TRUNC, without the
    // second open.
    UniqueFd fd = file->TakeCreatedDescriptor();
    if (!fd) fd = file->Location().Open(O_WRONLY | O_TRUNC);
    std::uint8_t const* bytes = buffer->data();
    std::uint32_t left = buffer->Length();
    while (left > 0) {
      ssize_t put = RetryOnEintr([&] { return ::write(fd.get(), bytes, left); });
      if (put < 0) ThrowErrno(errno);
      bytes += put;
      left -= static_cast<std::uint32_t>(put);
    }
    if (RetryOnEintr([&] { return ::fsync(fd.get()); }) != 0) ThrowErrno(errno);
    // Some file systems report a failed write only when the file is closed.
    if (::close(fd.release()) != 0 && errno != EINTR) ThrowErrno(errno);
  });
}

}  // namespace platform::storage

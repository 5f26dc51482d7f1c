// Whole-file reads and writes.
//
// Implemented in file_io.cpp.
#pragma once

#include <cstdint>

#include "platform/storage/buffer.h"
#include "platform/storage/storage_file.h"

namespace platform::storage {

class FileIO {
 public:
  static constexpr std::uint64_t kLargestBuffer = 0xFFFFFFFFu;

  // The file's whole content in one buffer. Read where it is asked (off a
  // UI thread) when the kernel's caches hold the name and the bytes and the
  // file is at most 1 MiB; on the pool otherwise.
  // A file larger than largest is refused from its size (fstat) before a
  // byte is read, with a message naming it; the largest a buffer holds by
  // default.
  static IAsyncOperation<IBufferPtr> ReadBufferAsync(StorageFilePtr file,
                                                     std::uint64_t largest = kLargestBuffer);

  // Makes the buffer's bytes the file's whole content and flushes them to
  // the disk (fsync) before the operation completes, so a write that
  // succeeded survives a crash. Does not create the file.
  static IAsyncAction WriteBufferAsync(StorageFilePtr file, IBufferPtr buffer);
};

}  // namespace platform::storage

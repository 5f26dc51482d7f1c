// Whole-file reads and writes.
#pragma once

#include "platform/storage/buffer.h"
#include "platform/storage/storage_file.h"

namespace platform::storage {

class FileIO {
 public:
  // The file's whole content in one buffer. Read where it is asked (off a
  // UI thread) when the kernel's caches hold the name and the bytes and the
  // file is at most 1 MiB; on the pool otherwise.
  static IAsyncOperation<IBufferPtr> ReadBufferAsync(StorageFilePtr file);

  // Makes the buffer's bytes the file's whole content and flushes them to
  // the disk (fsync) before the operation completes, so a write that
  // succeeded survives a crash. Does not create the file.
  static IAsyncAction WriteBufferAsync(StorageFilePtr file, IBufferPtr buffer);
};

}  // namespace platform::storage

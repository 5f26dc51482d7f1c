// Stream interfaces: a readable/writable run of bytes with a position.
//
// Implemented in random_access_stream_base.cpp, file_random_access_stream.cpp
// and in_memory_random_access_stream.cpp.
#pragma once

#include <cstdint>

#include "platform/core/async.h"
#include "platform/storage/buffer.h"

namespace platform::storage {

enum class InputStreamOptions : std::uint32_t { None = 0, Partial = 1, ReadAhead = 2 };

struct IInputStream : virtual IInspectable {
  // Reads up to count bytes from the current position into the buffer and
  // moves the position past them. The operation yields the buffer holding
  // them (its length is the number read; 0 at the end). Raises
  // invalid_argument when count exceeds the buffer's capacity.
  virtual IAsyncOperation<IBufferPtr> ReadAsync(IBufferPtr buffer, std::uint32_t count,
                                                InputStreamOptions options) = 0;
};

struct IOutputStream : virtual IInspectable {
  // Writes the buffer's bytes at the current position and moves past them;
  // yields the number of bytes written.
  virtual IAsyncOperation<std::uint32_t> WriteAsync(IBufferPtr buffer) = 0;
  virtual IAsyncOperation<bool> FlushAsync() = 0;
};

struct IRandomAccessStream : IInputStream, IOutputStream {
  virtual std::uint64_t Size() = 0;
  virtual std::uint64_t Position() = 0;
  // Any position may be set, also past the end: reads there yield nothing,
  // a write there fills the gap with zeros.
  virtual void Seek(std::uint64_t position) = 0;
  virtual bool CanRead() const noexcept = 0;
  virtual bool CanWrite() const noexcept = 0;
};

using IInputStreamPtr = com_ptr<IInputStream>;
using IRandomAccessStreamPtr = com_ptr<IRandomAccessStream>;

}  // namespace platform::storage

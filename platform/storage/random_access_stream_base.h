// What the two streams share: a position under a lock, Seek, Size, and a
// ReadAsync that reads from the position and moves past what it read. A
// stream says only how to read at a position and how long it is, and
// whether reading waits for a device (then it runs in the background) or
// not (then the operation is over when ReadAsync returns). Private to the
// storage area.
//
// Implemented in random_access_stream_base.cpp.
#pragma once

#include <mutex>

#include "platform/storage/streams.h"

namespace platform::storage {

class RandomAccessStreamBase : public Implements<IRandomAccessStream> {
 public:
  IAsyncOperation<IBufferPtr> ReadAsync(IBufferPtr buffer, std::uint32_t count,
                                        InputStreamOptions options) final;
  std::uint64_t Size() final;
  std::uint64_t Position() final;
  void Seek(std::uint64_t position) final;

 protected:
  // Copies up to count bytes from the position into the memory; how many
  // (fewer only at the end). Called with mutex_ held.
  virtual std::uint32_t ReadAt(std::uint64_t position, std::uint8_t* into, std::uint32_t count) = 0;
  // The length in bytes. Called with mutex_ held.
  virtual std::uint64_t Length() = 0;
  virtual bool ReadingBlocks() const noexcept = 0;

  // An operation that has ended by the time it is returned.
  template <class T, class F>
  static IAsyncOperation<T> CompletedAtOnce(F work) {
    AsyncCompletion<T> completion;
    try {
      completion.Complete(work());
    } catch (...) {
      completion.Fail(std::current_exception());
    }
    return completion.Operation();
  }

  std::mutex mutex_;
  std::uint64_t position_ = 0;
};

}  // namespace platform::storage

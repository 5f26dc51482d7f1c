#include "platform/storage/buffer.h"

#include <cstring>
#include <limits>

namespace platform::storage {

Buffer::Buffer(std::uint32_t capacity)
    // Never a null pointer, so data() can always be handed to memcpy and read.
    : bytes_(new std::uint8_t[capacity == 0 ? 1 : capacity]), capacity_(capacity) {}

IBufferPtr Buffer::FromBytes(std::span<std::uint8_t const> bytes) {
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
    ThrowStatus(status::invalid_argument);
  }
  auto buffer = make<Buffer>(static_cast<std::uint32_t>(bytes.size()));
  if (!bytes.empty()) std::memcpy(buffer->data(), bytes.data(), bytes.size());
  buffer->Length(static_cast<std::uint32_t>(bytes.size()));
  return buffer;
}

void Buffer::Length(std::uint32_t value) {
  if (value > capacity_) ThrowStatus(status::invalid_argument);
  length_ = value;
}

}  // namespace platform::storage

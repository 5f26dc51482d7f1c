// Buffers: a run of bytes with a capacity fixed at creation and a length that
// says how many of them hold data. Buffers travel between storage, streams,
// protection and imaging as counted handles, so a result can be handed on
// without copying its bytes.
//
// Implemented in buffer.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/com_ptr.h"

namespace platform::storage {

struct IBuffer : virtual IInspectable {
  virtual std::uint32_t Capacity() const noexcept = 0;
  virtual std::uint32_t Length() const noexcept = 0;
  // Raises invalid_argument when the length exceeds the capacity.
  virtual void Length(std::uint32_t value) = 0;
  virtual std::uint8_t* data() noexcept = 0;
  virtual std::uint8_t const* data() const noexcept = 0;
};

using IBufferPtr = com_ptr<IBuffer>;

class Buffer final : public Implements<IBuffer> {
 public:
  // An empty buffer that can hold capacity bytes.
  explicit Buffer(std::uint32_t capacity);

  // A buffer holding a copy of the bytes; raises invalid_argument for more
  // than a buffer can hold.
  static IBufferPtr FromBytes(std::span<std::uint8_t const> bytes);
  // A buffer of `length` bytes that nothing sets first, for a caller that
  // writes every one of them. The same limit as FromBytes.
  static IBufferPtr OfLength(std::size_t length);
  // A buffer over the bytes, taken over rather than copied: a result made
  // as a vector or a string becomes a buffer without a second run of
  // memory. The same limit as FromBytes.
  static IBufferPtr Adopt(std::vector<std::uint8_t> bytes);
  static IBufferPtr Adopt(std::string bytes);

  // The bytes of a buffer made by Adopt(std::string), taken back out without
  // a copy when the handle is the buffer's only one (the handle is then
  // empty); nothing, and the handle left as it is, otherwise.
  static std::optional<std::string> TakeText(IBufferPtr& buffer);

  std::uint32_t Capacity() const noexcept override { return capacity_; }
  std::uint32_t Length() const noexcept override { return length_; }
  void Length(std::uint32_t value) override;
  std::uint8_t* data() noexcept override { return bytes_.get(); }
  std::uint8_t const* data() const noexcept override { return bytes_.get(); }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::uint32_t capacity_;
  std::uint32_t length_ = 0;
};

// The bytes of the buffer that hold data.
inline std::span<std::uint8_t const> BufferBytes(IBuffer const& buffer) noexcept {
  return {buffer.data(), buffer.Length()};
}

inline std::string_view BufferText(IBuffer const& buffer) noexcept {
  return {reinterpret_cast<char const*>(buffer.data()), buffer.Length()};
}

}  // namespace platform::storage

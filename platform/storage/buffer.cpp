#include "platform/storage/buffer.h"

#include <cstring>
#include <limits>

namespace platform::storage {
namespace {

// A buffer whose bytes are a container it owns.
template <class Bytes>
class AdoptedBuffer final : public Implements<IBuffer> {
 public:
  explicit AdoptedBuffer(Bytes bytes)
      : bytes_(std::move(bytes)), length_(static_cast<std::uint32_t>(bytes_.size())) {}

  std::uint32_t Capacity() const noexcept override { return static_cast<std::uint32_t>(bytes_.size()); }
  std::uint32_t Length() const noexcept override { return length_; }
  void Length(std::uint32_t value) override {
    if (value > Capacity()) ThrowStatus(status::invalid_argument);
    length_ = value;
  }
  std::uint8_t* data() noexcept override { return reinterpret_cast<std::uint8_t*>(bytes_.data()); }
  std::uint8_t const* data() const noexcept override {
    return reinterpret_cast<std::uint8_t const*>(bytes_.data());
  }

  Bytes Take() noexcept {
    bytes_.resize(length_);
    length_ = 0;
    return std::move(bytes_);
  }

 private:
  Bytes bytes_;
  std::uint32_t length_;
};

template <class Bytes>
IBufferPtr AdoptBytes(Bytes bytes) {
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) ThrowStatus(status::invalid_argument);
  // An empty container may have no storage at all; data() never returns null.
  if (bytes.empty()) return Buffer::FromBytes({});
  return make<AdoptedBuffer<Bytes>>(std::move(bytes));
}

}  // namespace

IBufferPtr Buffer::Adopt(std::vector<std::uint8_t> bytes) { return AdoptBytes(std::move(bytes)); }
IBufferPtr Buffer::Adopt(std::string bytes) { return AdoptBytes(std::move(bytes)); }

std::optional<std::string> Buffer::TakeText(IBufferPtr& buffer) {
  auto* adopted = dynamic_cast<AdoptedBuffer<std::string>*>(buffer.get());
  if (!adopted) return std::nullopt;
  // The count read this way is exact when it is 1: no other handle exists
  // from which another could be made meanwhile.
  adopted->AddRef();
  if (adopted->Release() != 1) return std::nullopt;
  std::string text = adopted->Take();
  buffer = nullptr;
  return text;
}

Buffer::Buffer(std::uint32_t capacity)
    // Never a null pointer, so data() can always be handed to memcpy and read.
    : bytes_(new std::uint8_t[capacity == 0 ? 1 : capacity]), capacity_(capacity) {}

IBufferPtr Buffer::OfLength(std::size_t length) {
  if (length > std::numeric_limits<std::uint32_t>::max()) ThrowStatus(status::invalid_argument);
  auto buffer = make<Buffer>(static_cast<std::uint32_t>(length));
  buffer->Length(static_cast<std::uint32_t>(length));
  return buffer;
}

IBufferPtr Buffer::FromBytes(std::span<std::uint8_t const> bytes) {
  IBufferPtr buffer = OfLength(bytes.size());
  if (!bytes.empty()) std::memcpy(buffer->data(), bytes.data(), bytes.size());
  return buffer;
}

void Buffer::Length(std::uint32_t value) {
  if (value > capacity_) ThrowStatus(status::invalid_argument);
  length_ = value;
}

}  // namespace platform::storage

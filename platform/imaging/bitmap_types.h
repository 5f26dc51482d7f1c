// Value types of the imaging services: pixel formats and modes, the scaling
// transform, encoder options and the pixel array handed between decoder,
// caller and encoder. Numbered as the imaging services of the platform
// number them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "platform/core/platform_error.h"

namespace platform::imaging {

enum class BitmapPixelFormat : std::int32_t { Unknown = 0, Rgba8 = 30, Bgra8 = 87 };

enum class BitmapAlphaMode : std::int32_t { Premultiplied = 0, Straight = 1, Ignore = 2 };

enum class BitmapInterpolationMode : std::int32_t {
  NearestNeighbor = 0,
  Linear = 1,
  Cubic = 2,
  Fant = 3,
};

enum class ExifOrientationMode : std::int32_t { IgnoreExifOrientation = 0, RespectExifOrientation = 1 };

enum class ColorManagementMode : std::int32_t { DoNotColorManage = 0, ColorManageToSRgb = 1 };

// What pixel retrieval does to the frame before handing the pixels out. The
// scaled size is given in the frame's stored axes; 0 keeps that side's size.
class BitmapTransform {
 public:
  std::uint32_t ScaledWidth() const noexcept { return scaled_width_; }
  void ScaledWidth(std::uint32_t value) noexcept { scaled_width_ = value; }
  std::uint32_t ScaledHeight() const noexcept { return scaled_height_; }
  void ScaledHeight(std::uint32_t value) noexcept { scaled_height_ = value; }
  BitmapInterpolationMode InterpolationMode() const noexcept { return interpolation_; }
  void InterpolationMode(BitmapInterpolationMode value) noexcept { interpolation_ = value; }

 private:
  std::uint32_t scaled_width_ = 0;
  std::uint32_t scaled_height_ = 0;
  BitmapInterpolationMode interpolation_ = BitmapInterpolationMode::NearestNeighbor;
};

enum class PropertyType : std::int32_t { Empty = 0, Single = 8 };

// A boxed scalar, as encoder options carry them. Only the 32-bit float is
// needed so far.
class PropertyValue {
 public:
  static PropertyValue CreateSingle(float value) noexcept { return PropertyValue(PropertyType::Single, value); }

  PropertyType Type() const noexcept { return type_; }
  // The value as a float; a value of another type raises the platform error.
  float GetSingle() const {
    if (type_ != PropertyType::Single) ThrowStatus(status::invalid_argument, "the value is not a Single");
    return single_;
  }

 private:
  PropertyValue(PropertyType type, float value) noexcept : type_(type), single_(value) {}

  PropertyType type_ = PropertyType::Empty;
  float single_ = 0;
};

// A value with the type it is to be written as.
class BitmapTypedValue {
 public:
  BitmapTypedValue(PropertyValue value, PropertyType type) noexcept : value_(value), type_(type) {}

  PropertyValue const& Value() const noexcept { return value_; }
  PropertyType Type() const noexcept { return type_; }

 private:
  PropertyValue value_;
  PropertyType type_;
};

// Encoder options by name.
class BitmapPropertySet {
 public:
  // True when the key was new.
  bool Insert(std::u16string key, BitmapTypedValue value) {
    return values_.insert_or_assign(std::move(key), value).second;
  }
  std::map<std::u16string, BitmapTypedValue> const& Values() const noexcept { return values_; }

 private:
  std::map<std::u16string, BitmapTypedValue> values_;
};

// Bytes (pixels, an encoded image) with the function that frees them, so
// whoever filled them can hand them on without a copy. Move-only; empty after
// a move.
class ByteArray {
 public:
  using FreeFunction = void (*)(void*);

  ByteArray() noexcept = default;
  ByteArray(std::uint8_t* data, std::size_t size, FreeFunction free) noexcept
      : data_(data), size_(size), free_(free) {}
  ByteArray(ByteArray&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        free_(std::exchange(other.free_, nullptr)) {}
  ByteArray& operator=(ByteArray&& other) noexcept {
    ByteArray(std::move(other)).swap(*this);
    return *this;
  }
  ByteArray(ByteArray const&) = delete;
  ByteArray& operator=(ByteArray const&) = delete;
  ~ByteArray() {
    if (data_ && free_) free_(data_);
  }

  std::uint8_t* data() noexcept { return data_; }
  std::uint8_t const* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  void swap(ByteArray& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(free_, other.free_);
  }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  FreeFunction free_ = nullptr;
};

}  // namespace platform::imaging

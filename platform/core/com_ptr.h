// Counted handles on platform objects. Every platform object derives
// (virtually) from IInspectable and counts its own references, so an object
// made inside a dynamically loaded library can be handed across and released
// from anywhere. com_ptr is the handle: copying adds a reference, destruction
// releases it.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "platform/core/platform_error.h"

namespace platform {

struct IInspectable {
  virtual std::uint32_t AddRef() noexcept = 0;
  virtual std::uint32_t Release() noexcept = 0;

 protected:
  virtual ~IInspectable() = default;
};

// Implements the counting for a class that implements one or more interfaces.
// Objects start with one reference, which make<T>() adopts.
template <class... Interfaces>
class Implements : public Interfaces... {
 public:
  std::uint32_t AddRef() noexcept override {
    return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  std::uint32_t Release() noexcept override {
    std::uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  Implements() = default;
  Implements(Implements const&) = delete;
  Implements& operator=(Implements const&) = delete;

 private:
  std::atomic<std::uint32_t> refs_{1};
};

struct take_ownership_t {};
inline constexpr take_ownership_t take_ownership{};

template <class T>
class com_ptr {
 public:
  com_ptr() noexcept = default;
  com_ptr(std::nullptr_t) noexcept {}
  // Adds a reference.
  explicit com_ptr(T* object) noexcept : ptr_(object) {
    if (ptr_) ptr_->AddRef();
  }
  // Adopts a reference the caller already holds.
  com_ptr(T* object, take_ownership_t) noexcept : ptr_(object) {}
  com_ptr(com_ptr const& other) noexcept : ptr_(other.ptr_) {
    if (ptr_) ptr_->AddRef();
  }
  com_ptr(com_ptr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  template <class U>
  com_ptr(com_ptr<U> const& other) noexcept : ptr_(other.get()) {
    if (ptr_) ptr_->AddRef();
  }
  template <class U>
  com_ptr(com_ptr<U>&& other) noexcept : ptr_(other.detach()) {}
  ~com_ptr() { reset(); }

  com_ptr& operator=(com_ptr const& other) noexcept {
    com_ptr(other).swap(*this);
    return *this;
  }
  com_ptr& operator=(com_ptr&& other) noexcept {
    com_ptr(std::move(other)).swap(*this);
    return *this;
  }
  com_ptr& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }

  void reset() noexcept {
    if (T* old = std::exchange(ptr_, nullptr)) old->Release();
  }
  T* detach() noexcept { return std::exchange(ptr_, nullptr); }
  void swap(com_ptr& other) noexcept { std::swap(ptr_, other.ptr_); }

  T* get() const noexcept { return ptr_; }
  T* operator->() const noexcept { return ptr_; }
  T& operator*() const noexcept { return *ptr_; }
  explicit operator bool() const noexcept { return ptr_ != nullptr; }

  // The object's other interface, or an empty handle when it has none.
  template <class U>
  com_ptr<U> try_as() const noexcept {
    return com_ptr<U>(dynamic_cast<U*>(ptr_));
  }
  // The object's other interface; an object without it raises the platform
  // error "No such interface supported".
  template <class U>
  com_ptr<U> as(std::source_location where = std::source_location::current()) const {
    if (!ptr_) ThrowStatus(status::pointer, {}, where);
    com_ptr<U> other = try_as<U>();
    if (!other) ThrowStatus(status::no_interface, {}, where);
    return other;
  }

  friend bool operator==(com_ptr const& a, com_ptr const& b) noexcept { return a.ptr_ == b.ptr_; }
  friend bool operator==(com_ptr const& a, std::nullptr_t) noexcept { return a.ptr_ == nullptr; }

 private:
  T* ptr_ = nullptr;
};

// A new object of class T, held by the handle that adopts its first reference.
template <class T, class... Args>
com_ptr<T> make(Args&&... args) {
  return com_ptr<T>(new T(std::forward<Args>(args)...), take_ownership);
}

}  // namespace platform

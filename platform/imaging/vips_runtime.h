// The libvips side of the imaging library: starting libvips once, holding
// its images, and turning its failures into the platform error.
//
// libvips is started on the first decode or encode, never when the library
// loads: a process that shows no image pays nothing for it. Its operation
// cache is switched off, since every pick is one-shot work on new bytes and
// cached results would only hold memory. Operations flagged untrusted (the
// ImageMagick bridge among them) are blocked, so hostile content only ever
// reaches libvips' own, fuzzed loaders.
//
// libvips keeps its error text in one process-wide buffer, which each call
// clears before it runs and reads when it fails. Two jobs at once would wipe
// or take each other's reasons (a warm-up beside a pick lost the pick's
// "not in a known format"), so jobs run one at a time: one job already keeps
// every worker libvips is allowed busy, so running two at once gains nothing.
//
// Implemented in vips_runtime.cpp.
#pragma once

#include <mutex>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include <vips/vips.h>

#include "platform/core/platform_error.h"
#include "platform/imaging/imaging_status.h"

namespace platform::imaging {

// Starts libvips on the first call; later calls return at once.
void EnsureVipsStarted();

// One decode, encode or warm-up, held for its whole run on the calling
// thread: no other job runs meanwhile, a decoder's warning from the start on
// may be the reason a later call fails, and what libvips keeps for the
// thread is freed at the end (our worker threads outlive any one job).
class VipsJob {
 public:
  VipsJob();
  ~VipsJob();
  VipsJob(VipsJob const&) = delete;
  VipsJob& operator=(VipsJob const&) = delete;

 private:
  std::unique_lock<std::mutex> turn_;
};

// libvips' error text as a user may read it: the decoders' own sentences,
// without the names of libvips' parts before them and without the lines
// that only say that something else failed.
std::string UserMessageOf(std::string_view vips_errors);

// Raises the platform error with libvips' own message for the call that has
// just failed, or the decoder's warning when libvips kept no reason.
[[noreturn]] void ThrowVipsError(hresult code = imaging_status::bad_image,
                                 std::source_location where = std::source_location::current());

// An owned reference to a VipsImage.
class VipsImageRef {
 public:
  VipsImageRef() noexcept = default;
  explicit VipsImageRef(VipsImage* image) noexcept : image_(image) {}
  VipsImageRef(VipsImageRef&& other) noexcept : image_(std::exchange(other.image_, nullptr)) {}
  VipsImageRef& operator=(VipsImageRef&& other) noexcept {
    VipsImageRef(std::move(other)).swap(*this);
    return *this;
  }
  VipsImageRef(VipsImageRef const&) = delete;
  VipsImageRef& operator=(VipsImageRef const&) = delete;
  ~VipsImageRef() {
    if (image_) g_object_unref(image_);
  }

  VipsImage* get() const noexcept { return image_; }
  VipsImage* operator->() const noexcept { return image_; }
  explicit operator bool() const noexcept { return image_ != nullptr; }
  void swap(VipsImageRef& other) noexcept { std::swap(image_, other.image_); }

 private:
  VipsImage* image_ = nullptr;
};

// Runs one libvips operation that writes its result to an output image and
// answers nonzero on failure: the result, or the platform error.
template <class Operation>
VipsImageRef Apply(Operation&& operation,
                   std::source_location where = std::source_location::current()) {
  VipsImage* out = nullptr;
  // Loaders that sniff content and fail leave text behind even when the
  // call as a whole succeeds; only this call's message is wanted.
  vips_error_clear();
  if (operation(&out) != 0) {
    if (out) g_object_unref(out);
    ThrowVipsError(imaging_status::bad_image, where);
  }
  return VipsImageRef(out);
}

}  // namespace platform::imaging

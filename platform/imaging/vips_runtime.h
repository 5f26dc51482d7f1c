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
// libvips keeps its error text in one process-wide buffer; the message is
// taken, and the buffer cleared, right after the call that failed.
//
// Implemented in vips_runtime.cpp.
#pragma once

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

// Marks the start of a job on the calling thread: a decoder's warning from
// here on may be the reason a later call fails.
void BeginVipsJob() noexcept;

// libvips' error text as a user may read it: the decoders' own sentences,
// without the names of libvips' parts before them and without the lines
// that only say that something else failed.
std::string UserMessageOf(std::string_view vips_errors);

// Raises the platform error with libvips' own message for the call that has
// just failed, or the decoder's warning when libvips kept no reason.
[[noreturn]] void ThrowVipsError(hresult code = imaging_status::bad_image,
                                 std::source_location where = std::source_location::current());

// Frees what libvips keeps for the calling thread. Our worker threads outlive
// any one job, so each job lets go of it when it ends.
void ReleaseVipsThreadState() noexcept;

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

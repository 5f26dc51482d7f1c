#include "platform/imaging/vips_runtime.h"

#include <mutex>
#include <string>

namespace platform::imaging {
namespace {

// Name passed to libvips at start-up; it only uses it in its own messages.
constexpr char kProgramName[] = "tavrone";

}  // namespace

void EnsureVipsStarted() {
  static std::once_flag once;
  static std::string failure;
  std::call_once(once, [] {
    if (VIPS_INIT(kProgramName) != 0) {
      char* message = vips_error_buffer_copy();
      failure = message && *message ? message : "libvips could not start";
      g_free(message);
      return;
    }
    vips_cache_set_max(0);
    vips_block_untrusted_set(TRUE);
  });
  if (!failure.empty()) ThrowStatus(status::fail, failure);
}

void ThrowVipsError(hresult code, std::source_location where) {
  char* text = vips_error_buffer_copy();
  std::string message = text ? text : "";
  g_free(text);
  if (TrimTrailingSpace(message).empty()) message = "the image could not be processed";
  ThrowStatus(code, message, where);
}

void ReleaseVipsThreadState() noexcept { vips_thread_shutdown(); }

}  // namespace platform::imaging

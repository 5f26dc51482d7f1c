#include "platform/imaging/vips_runtime.h"

#include <gmodule.h>
#include <stdlib.h>

#include <mutex>
#include <string>

namespace platform::imaging {
namespace {

// Name passed to libvips at start-up; it only uses it in its own messages.
constexpr char kProgramName[] = "tavrone";

// libvips loads every module in its module folder at start-up: ImageMagick,
// poppler, OpenSlide, JPEG XL and HEIF. Only HEIF decodes anything a picker
// offers, and the others cost tens of milliseconds and 7 MB on the first
// pick. libvips finds the folder through VIPSHOME when it is set, so it is
// pointed at a folder that does not exist and HEIF is loaded by hand.
//
// Changing the environment races with threads reading it; the variable is
// only ever added (never removed or changed), once, so a reader sees either
// the old environment or the new one.
constexpr char kHomeVariable[] = "VIPSHOME";
constexpr char kHomeWithoutModules[] = "/nonexistent/tavrone-vips-home";
constexpr char kHeifModule[] = TAVRONE_VIPS_MODULE_DIR "/vips-heif.so";

void LoadWantedModules() {
  // HEIF is optional: a system without it rejects HEIC content as unknown.
  if (GModule* module = g_module_open(kHeifModule, static_cast<GModuleFlags>(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL))) {
    g_module_make_resident(module);
  }
}

}  // namespace

void EnsureVipsStarted() {
  static std::once_flag once;
  static std::string failure;
  std::call_once(once, [] {
    bool skip_modules = g_getenv(kHomeVariable) == nullptr;
    if (skip_modules) setenv(kHomeVariable, kHomeWithoutModules, 0);
    int started = VIPS_INIT(kProgramName);
    if (started == 0 && skip_modules) LoadWantedModules();
    if (started != 0) {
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

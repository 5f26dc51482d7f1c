#include "platform/react/web_view_tuning.h"

#include <EGL/egl.h>
#include <dirent.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/core/process_environment.h"
#include "platform/core/thread_checks.h"

namespace platform::react {
namespace {

// Read once each, by GDK while gtk_init opens the display and by WebKit when
// the first settings object is made. Set only while that happens: processes
// started later (the web process, a desktop handler the page opens) must not
// inherit them. By then other threads run, so the values only replace those of
// the slots reserved before the first thread, and are put back to ones that
// mean "no switch" rather than removed, which would shift the environment's
// table under a concurrent getenv.
struct ToolkitSwitch {
  platform::ReservedVariable const& variable;
  char const* value;
};
constexpr ToolkitSwitch kGdkNoGl{platform::kGdkGlVariable, "disable"};
// Without it WebKit would test GL through GDK, find it disabled and warn.
constexpr ToolkitSwitch kWebKitNoCompositing{platform::kWebKitNoCompositingVariable, "1"};

bool Set(ToolkitSwitch const& toolkit_switch) {
  char const* name = toolkit_switch.variable.name;
  // A user's own value stands.
  if (std::getenv(name) && !platform::OwnsReservedVariable(name)) return false;
  g_setenv(name, toolkit_switch.value, TRUE);
  return true;
}

void Restore(ToolkitSwitch const& toolkit_switch, bool& set) {
  if (set) g_setenv(toolkit_switch.variable.name, toolkit_switch.variable.neutral, TRUE);
  set = false;
}

// Drawing without compositing, this process paints the page's bitmaps with
// cairo and needs no GL, yet WebKit makes a GL display here all the same, and
// that loads the GL driver: for Mesa's software renderer, LLVM with it, some
// 20 MB and a good part of the UI thread's start. glvnd reads its EGL vendors
// once per process, on the first EGL call, from this variable when it is
// set; a list with nothing in it leaves this process without EGL, and WebKit
// goes without. The variable is removed at once, not neutralised: the web
// process cannot start without a GL display and must find the system's.
constexpr char kEglVendorsVariable[] = "__EGL_VENDOR_LIBRARY_FILENAMES";

void KeepGlOutOfThisProcess() {
  // A user's own vendor list stands.
  if (std::getenv(kEglVendorsVariable)) return;
  g_setenv(kEglVendorsVariable, "/dev/null", TRUE);
  eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  g_unsetenv(kEglVendorsVariable);
}

bool IsTrue(char const* value) {
  return value && *value && std::strcmp(value, "0") != 0 && g_ascii_strcasecmp(value, "false") != 0;
}

bool HasRenderNode() {
  std::unique_ptr<DIR, int (*)(DIR*)> dri(opendir("/dev/dri"), closedir);
  if (!dri) return false;
  while (dirent* entry = readdir(dri.get())) {
    if (std::strncmp(entry->d_name, "renderD", 7) == 0) return true;
  }
  return false;
}

bool ServerHasExtension(Display* display, char const* name) {
  int opcode = 0, event = 0, error = 0;
  return XQueryExtension(display, name, &opcode, &event, &error) == True;
}

}  // namespace

WebViewTuning::WebViewTuning() {
  gint64 start = g_get_monotonic_time();
  char const* override_text = std::getenv(kAccelerationOverrideVariable);
  facts_.override_text = override_text ? override_text : "";
  bool decided = false, compositing = true;
  if (!ParseAccelerationOverride(facts_.override_text, decided, compositing)) {
    std::fprintf(stderr, "Ignoring %s=%s: the values are never, always and auto\n",
                 kAccelerationOverrideVariable, facts_.override_text.c_str());
  }
  facts_.software_forced = IsTrue(std::getenv("LIBGL_ALWAYS_SOFTWARE"));
  facts_.has_render_node = HasRenderNode();
  choice_ = ChooseAcceleration(facts_);
  // A user's own values stand. Set before the module thread starts, so no
  // other thread reads the environment while it changes.
  if (!choice_.compositing) {
    set_gdk_gl_ = Set(kGdkNoGl);
    set_webkit_compositing_ = Set(kWebKitNoCompositing);
    KeepGlOutOfThisProcess();
  }
  probe_microseconds_ = static_cast<long>(g_get_monotonic_time() - start);
}

WebViewTuning::~WebViewTuning() {
  Restore(kGdkNoGl, set_gdk_gl_);
  Restore(kWebKitNoCompositing, set_webkit_compositing_);
}

void WebViewTuning::DisplayOpened() {
  TAVRONE_CHECK_ON_UI_THREAD();
  Restore(kGdkNoGl, set_gdk_gl_);
  gint64 start = g_get_monotonic_time();
  GdkDisplay* display = gdk_display_get_default();
  if (display && GDK_IS_X11_DISPLAY(display)) {
    facts_.window_system = WindowSystem::X11;
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    facts_.x11_direct_rendering =
        ServerHasExtension(xdisplay, "DRI3") || ServerHasExtension(xdisplay, "DRI2");
  } else if (display && std::strcmp(G_OBJECT_TYPE_NAME(display), "GdkWaylandDisplay") == 0) {
    facts_.window_system = WindowSystem::Wayland;
  }
  choice_ = ChooseAcceleration(facts_);
  probe_microseconds_ += static_cast<long>(g_get_monotonic_time() - start);
  g_log("tavrone", G_LOG_LEVEL_DEBUG, "hardware acceleration: %s (%s; probed in %ld us)",
        choice_.compositing ? "default" : "never", choice_.reason.c_str(), probe_microseconds_);
}

void WebViewTuning::Apply(WebKitWebContext* context, WebKitSettings* settings) {
  Restore(kWebKitNoCompositing, set_webkit_compositing_);
  if (!choice_.compositing) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  // One page for the app's whole life: no back-forward list worth keeping
  // pages for, and a memory cache sized for browsing would only hold the
  // bundle that has already run.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_settings_set_enable_page_cache(settings, FALSE);
}

}  // namespace platform::react

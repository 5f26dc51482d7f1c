// Owning pointers for GLib and GObject values, so every reference the
// platform takes is given back once, whatever path the code leaves by.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>

namespace platform {

struct GObjectUnref {
  void operator()(gpointer object) const noexcept {
    if (object) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer memory) const noexcept { g_free(memory); }
};
template <class T>
using GFreePtr = std::unique_ptr<T, GFree>;

struct GUriUnref {
  void operator()(GUri* uri) const noexcept {
    if (uri) g_uri_unref(uri);
  }
};
using GUriPtr = std::unique_ptr<GUri, GUriUnref>;

struct GErrorFree {
  void operator()(GError* error) const noexcept {
    if (error) g_error_free(error);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

}  // namespace platform

#include "platform/react/desktop/file_drop.h"

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>

#include "platform/core/glib_ptr.h"
#include "platform/core/thread_checks.h"
#include "platform/core/random_token.h"
#include "platform/react/app_origin.h"
#include "platform/react/desktop/page_manners.h"

namespace platform::react {
namespace {

constexpr char kMessageName[] = "tavrone-dropped-files";

// In the host's world: the page's own handlers on its elements run first,
// so by the time a dragover reaches the window it is known whether the page
// takes the drag where the pointer is. The dragover is cancelled either way,
// or the engine would answer the drop itself; the drop is taken at the
// window before any handler of the page's, and the page gets one of the
// host's with the files in it, or none.
constexpr char kScript[] = R"js(
(() => {
  'use strict';
  const handedOver = new WeakSet();
  const namesAddresses = (event) =>
    !handedOver.has(event) && event.dataTransfer !== null && event.dataTransfer.types.includes('text/uri-list');
  let taken = false;
  addEventListener('dragover', (event) => {
    if (!namesAddresses(event)) return;
    taken = event.defaultPrevented;
    event.preventDefault();
  });
  addEventListener('drop', (event) => {
    if (!namesAddresses(event)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    if (!taken) return;
    // The drop's text data, less whatever names a file's place (the engine
    // makes a link of each file's address); the files come from the host.
    const strings = [];
    for (const type of event.dataTransfer.types) {
      if (type !== 'Files') strings.push([type, event.dataTransfer.getData(type)]);
    }
    const { target, clientX, clientY, screenX, screenY, ctrlKey, shiftKey, altKey, metaKey } = event;
    webkit.messageHandlers['tavrone-dropped-files'].postMessage(null).then(async (listed) => {
      const transfer = new DataTransfer();
      for (const [type, value] of strings) if (value && !value.includes('file:')) transfer.setData(type, value);
      for (const { url, name, type } of JSON.parse(listed)) {
        const response = await fetch(url);
        if (response.ok) transfer.items.add(new File([await response.blob()], name, { type }));
      }
      const drop = new DragEvent('drop', {
        bubbles: true, cancelable: true, composed: true, clientX, clientY, screenX, screenY,
        ctrlKey, shiftKey, altKey, metaKey, dataTransfer: transfer,
      });
      handedOver.add(drop);
      target.dispatchEvent(drop);
    });
  }, true);
})();
)js";

using UriList = std::unique_ptr<char*, decltype(&g_strfreev)>;

}  // namespace

void AddFileDropScript(WebKitUserContentManager* content) {
  TAVRONE_CHECK_ON_UI_THREAD();
  AddDesktopWorldScript(content, kScript);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageName, kDesktopWorld);
}

FileDrop::FileDrop(WebKitWebView* web_view)
    : web_view_(web_view),
      content_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(webkit_web_view_get_user_content_manager(web_view)))) {
  TAVRONE_CHECK_ON_UI_THREAD();
  g_object_add_weak_pointer(G_OBJECT(web_view_), reinterpret_cast<gpointer*>(&web_view_));
  // After the engine's own handler, which asks for the drag's data as it
  // enters: the same data, the files among it.
  data_handler_ = g_signal_connect(
      web_view_, "drag-data-received",
      G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                     gpointer self) {
        auto* drop = static_cast<FileDrop*>(self);
        if (context != drop->drag_) {
          drop->drag_ = context;
          drop->dragged_.clear();
        }
        if (gtk_selection_data_get_target(data) != gdk_atom_intern_static_string("text/uri-list")) return;
        UriList uris(gtk_selection_data_get_uris(data), g_strfreev);
        if (uris) drop->dragged_ = LocalFiles(uris.get());
      }),
      this);
  message_handler_ = g_signal_connect(
      content_, "script-message-with-reply-received::tavrone-dropped-files",
      G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                     gpointer self) -> gboolean {
        std::string listed = static_cast<FileDrop*>(self)->HandOver();
        GObjectPtr<JSCValue> answer(jsc_value_new_string(jsc_value_get_context(value), listed.c_str()));
        webkit_script_message_reply_return_value(reply, answer.get());
        return TRUE;
      }),
      this);
}

FileDrop::~FileDrop() {
  TAVRONE_CHECK_ON_UI_THREAD();
  if (web_view_) {
    g_signal_handler_disconnect(web_view_, data_handler_);
    g_object_remove_weak_pointer(G_OBJECT(web_view_), reinterpret_cast<gpointer*>(&web_view_));
  }
  g_signal_handler_disconnect(content_, message_handler_);
  g_object_unref(content_);
}

// The regular files among a drag's addresses; anything else (a web
// address, a folder) is no file to hand over.
std::vector<FileDrop::File> FileDrop::LocalFiles(char** uris) {
  std::vector<File> files;
  for (char** uri = uris; *uri; ++uri) {
    GFreePtr<char> path(g_filename_from_uri(*uri, nullptr, nullptr));
    struct stat status {};
    if (!path || stat(path.get(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    GFreePtr<char> name(g_path_get_basename(path.get()));
    GFreePtr<char> guessed(g_content_type_guess(name.get(), nullptr, 0, nullptr));
    GFreePtr<char> mime(guessed ? g_content_type_get_mime_type(guessed.get()) : nullptr);
    files.push_back({path.get(), name.get(), mime ? mime.get() : "application/octet-stream"});
  }
  return files;
}

// The drop the page was given: its files become the ones it may read, at
// addresses of a new token, and it is told them (JSON).
std::string FileDrop::HandOver() {
  TAVRONE_CHECK_ON_UI_THREAD();
  dropped_ = std::move(dragged_);
  dragged_.clear();
  // No token, no files: the kernel gave no randomness.
  try {
    token_ = RandomHexToken(16);
  } catch (...) {
    token_.clear();
    dropped_.clear();
  }
  nlohmann::json listed = nlohmann::json::array();
  for (std::size_t i = 0; i < dropped_.size(); ++i) {
    listed.push_back({{"url", std::string(kAppOrigin) + kDroppedFilesPath + token_ + "/" + std::to_string(i)},
                      {"name", dropped_[i].name},
                      {"type", dropped_[i].content_type}});
  }
  return listed.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool FileDrop::Serve(WebKitURISchemeRequest* request, std::string_view uri_path) {
  TAVRONE_CHECK_ON_UI_THREAD();
  if (!uri_path.starts_with(kDroppedFilesPath)) return false;
  std::string_view rest = uri_path.substr(std::string_view(kDroppedFilesPath).size());
  std::size_t slash = rest.find('/');
  if (token_.empty() || slash == std::string_view::npos || rest.substr(0, slash) != token_) return false;
  std::string_view number = rest.substr(slash + 1);
  std::size_t index = 0;
  for (char digit : number) {
    if (digit < '0' || digit > '9' || index > dropped_.size()) return false;
    index = index * 10 + static_cast<std::size_t>(digit - '0');
  }
  if (number.empty() || index >= dropped_.size()) return false;
  File const& file = dropped_[index];
  int fd = open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat status {};
  if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    if (fd >= 0) close(fd);
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "The dropped file %s cannot be read", file.name.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return true;
  }
  GObjectPtr<GInputStream> stream(g_unix_input_stream_new(fd, TRUE));
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), status.st_size));
  webkit_uri_scheme_response_set_content_type(response.get(), file.content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
  return true;
}

}  // namespace platform::react

// The file-open picker on GTK 3: a GtkFileChooserNative, which goes through
// the desktop's file chooser portal where one runs and shows GTK's own file
// chooser dialog otherwise.
//
// Everything toolkit-side happens on the UI thread (the thread that runs
// GTK's main context): the picker object only records its settings until
// PickSingleFileAsync, which builds the chooser, shows it and answers from its
// "response" signal. The chooser and what hangs off it belong to one pick
// (PickSession), not to the picker, because the picker's last reference may
// be dropped on a worker thread, where GTK must not be touched.
//
// The settings map onto the chooser like this:
// - the owner window: transient parent and modal, found among the live
//   top-level windows by its address;
// - the file types: one filter listing one pattern per extension, in the
//   order given, matching the extension in any letter case ("*.[pP][nN][gG]").
//   Patterns rather than a custom filter, because the portal only carries
//   patterns;
// - the start location: the matching XDG user folder, the home folder where
//   the user has none;
// - Thumbnail view: a preview pane with a thumbnail of the selected file,
//   loaded off the UI thread. Only GTK's dialog has one; a portal's chooser
//   shows its own or none.
//
// GTK's own dialog answers through its Open button whichever way the user
// confirms: Return in the name field, Return on a row or a double-click
// activate that button, and a GtkButton activated that way shows itself
// pressed for a quarter of a second before it counts as clicked. A typed
// name goes through it twice (once to have the name checked, once more when
// the check has found the file), so half a second passed between the key and
// the answer with nothing left to do. The Open button is therefore released
// as soon as it is activated; what the dialog checks and decides is unchanged.
#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/activation.h"
#include "platform/core/text.h"
#include "platform/imaging/pick_stages.h"
#include "platform/pickers/file_open_picker.h"
#include "platform/core/thread_checks.h"

namespace platform::pickers {
namespace {

// Large enough to judge a photo by, small enough to load at once.
constexpr int kThumbnailSize = 256;
// The most pixels a file may declare and still be previewed. GdkPixbuf's
// loaders decode a PNG, a TIFF or a progressive JPEG whole before scaling,
// 4 bytes a pixel or more, and the preview runs in the application's own
// process: a few kilobytes declaring 16383 by 16383 pixels would take a
// gigabyte just by being selected. Past this (64 MiB decoded) the pane stays
// hidden; the pick itself has its own bound.
constexpr std::uint64_t kMaxPreviewPixels = 16ull << 20;

// The top-level window whose address is the handle, or null when no live
// window has it.
GtkWindow* FindToplevel(HWND handle) {
  if (!handle) return nullptr;
  GtkWindow* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) {
    if (static_cast<void*>(item->data) == static_cast<void*>(handle)) {
      found = GTK_WINDOW(item->data);
      break;
    }
  }
  g_list_free(windows);
  return found;
}

// "*.[pP][nN][gG]" for ".png": the extension in any letter case.
std::string PatternFor(std::u16string_view file_type) {
  if (file_type == u"*") return "*";
  std::string pattern = "*";
  for (char c : Utf16ToUtf8(file_type)) {
    char lower = g_ascii_tolower(c);
    char upper = g_ascii_toupper(c);
    if (lower != upper) {
      pattern += '[';
      pattern += lower;
      pattern += upper;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

std::string StartFolderFor(PickerLocationId location) {
  GUserDirectory directory;
  switch (location) {
    case PickerLocationId::DocumentsLibrary: directory = G_USER_DIRECTORY_DOCUMENTS; break;
    case PickerLocationId::Desktop: directory = G_USER_DIRECTORY_DESKTOP; break;
    case PickerLocationId::Downloads: directory = G_USER_DIRECTORY_DOWNLOAD; break;
    case PickerLocationId::MusicLibrary: directory = G_USER_DIRECTORY_MUSIC; break;
    case PickerLocationId::PicturesLibrary: directory = G_USER_DIRECTORY_PICTURES; break;
    case PickerLocationId::VideosLibrary: directory = G_USER_DIRECTORY_VIDEOS; break;
    case PickerLocationId::ComputerFolder: return "/";
    default: return {};
  }
  char const* path = g_get_user_special_dir(directory);
  // An XDG entry may name a folder that was never made.
  if (path && g_file_test(path, G_FILE_TEST_IS_DIR)) return path;
  return g_get_home_dir();
}

// The toplevel window of the given type that is in `now` but not in
// `before`, or null.
GtkWindow* NewToplevel(GList* before, GList* now, GType type) {
  for (GList* item = now; item; item = item->next) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(item->data, type) && !g_list_find(before, item->data)) {
      return GTK_WINDOW(item->data);
    }
  }
  return nullptr;
}

// Runs after GtkButton's own handler of "activate", which has pressed the
// button and set its timer. The key going up is what ends an activation
// early in GTK; giving the button that now makes it click at once, with its
// pressed look, timer and keyboard grab undone as GTK itself would undo
// them. A button not realized was not pressed and takes no notice.
void ReleaseAtOnce(GtkWidget* button, gpointer) {
  GdkWindow* window = gtk_widget_get_window(button);
  if (!gtk_widget_get_realized(button) || !window) return;
  GdkEvent* release = gdk_event_new(GDK_KEY_RELEASE);
  release->key.window = GDK_WINDOW(g_object_ref(window));
  release->key.send_event = TRUE;
  release->key.time = gtk_get_current_event_time();
  release->key.keyval = GDK_KEY_Return;
  gtk_widget_event(button, release);
  gdk_event_free(release);
}

// One showing of the chooser; frees itself once the chooser has answered.
class PickSession {
 public:
  struct Settings {
    HWND owner = nullptr;
    PickerViewMode view_mode = PickerViewMode::List;
    PickerLocationId start_location = PickerLocationId::Unspecified;
    std::vector<std::u16string> file_types;
    bool multiple = false;
  };
  // Called once with the chosen files, none when the user cancelled.
  using Done = std::function<void(std::vector<storage::StorageFilePtr>)>;

  static void Start(Settings const& settings, Done done) {
    auto* session = new PickSession(std::move(done));
    session->Show(settings);
  }

 private:
  explicit PickSession(Done done) : done_(std::move(done)) {}

  ~PickSession() {
    TAVRONE_CHECK_ON_UI_THREAD();
    if (cancellable_) {
      g_cancellable_cancel(cancellable_);
      g_object_unref(cancellable_);
    }
    if (preview_) g_object_unref(preview_);
    if (chooser_) g_object_unref(chooser_);
  }

  void Show(Settings const& settings) {
    // The native chooser builds GTK's dialog as it is made, and shows it
    // where no portal takes the request.
    GList* before = gtk_window_list_toplevels();
    chooser_ = gtk_file_chooser_native_new("Open", FindToplevel(settings.owner),
                                           GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    GList* now = gtk_window_list_toplevels();
    if (GtkWindow* dialog = NewToplevel(before, now, GTK_TYPE_FILE_CHOOSER_DIALOG)) {
      if (GtkWidget* open = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT)) {
        g_signal_connect(open, "activate", G_CALLBACK(ReleaseAtOnce), nullptr);
      }
    }
    g_list_free(now);
    g_list_free(before);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser_), TRUE);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(chooser_);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, settings.multiple);

    GtkFileFilter* filter = gtk_file_filter_new();
    std::string name;
    for (auto const& type : settings.file_types) {
      std::string pattern = PatternFor(type);
      gtk_file_filter_add_pattern(filter, pattern.c_str());
      if (!name.empty()) name += ", ";
      name += type == u"*" ? "*" : "*" + Utf16ToUtf8(type);
    }
    gtk_file_filter_set_name(filter, name.c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    gtk_file_chooser_set_filter(chooser, filter);

    std::string folder = StartFolderFor(settings.start_location);
    if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());

    if (settings.view_mode == PickerViewMode::Thumbnail) {
      preview_ = GTK_WIDGET(g_object_ref_sink(gtk_image_new()));
      gtk_widget_set_size_request(preview_, kThumbnailSize, -1);
      gtk_file_chooser_set_preview_widget(chooser, preview_);
      gtk_file_chooser_set_use_preview_label(chooser, FALSE);
      g_signal_connect(chooser_, "update-preview", G_CALLBACK(OnUpdatePreview), this);
    }

    g_signal_connect(chooser_, "response", G_CALLBACK(OnResponse), this);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser_));
  }

  static void OnResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
    imaging::MarkPickStage("closed");
    auto* self = static_cast<PickSession*>(data);
    std::vector<storage::StorageFilePtr> files;
    if (response == GTK_RESPONSE_ACCEPT) {
      // In the order the chooser lists them.
      GSList* chosen = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
      for (GSList* item = chosen; item; item = item->next) {
        if (char* path = g_file_get_path(G_FILE(item->data))) {
          files.push_back(storage::StorageFile::FromNativePath(path));
          g_free(path);
        }
      }
      g_slist_free_full(chosen, g_object_unref);
    }
    g_signal_handlers_disconnect_by_data(dialog, self);
    // The chooser is still emitting; it goes once its signal has returned.
    g_idle_add(
        [](gpointer data) -> gboolean {
          delete static_cast<PickSession*>(data);
          return G_SOURCE_REMOVE;
        },
        self);
    // Cancel, Escape and closing the window all answer "no file".
    self->done_(std::move(files));
  }

  static void OnUpdatePreview(GtkFileChooser* chooser, gpointer data) {
    auto* self = static_cast<PickSession*>(data);
    if (self->cancellable_) {
      g_cancellable_cancel(self->cancellable_);
      g_object_unref(self->cancellable_);
      self->cancellable_ = nullptr;
    }
    gtk_image_clear(GTK_IMAGE(self->preview_));
    GFile* file = gtk_file_chooser_get_preview_file(chooser);
    // The pane shows once a thumbnail is there; folders and files that are
    // no image keep it hidden.
    gtk_file_chooser_set_preview_widget_active(chooser, FALSE);
    if (!file) return;
    self->cancellable_ = g_cancellable_new();
    // Opening and reading the file happen on a worker thread, since the file
    // may be large or on a slow disk and the chooser must stay responsive.
    // The task holds the preview widget, not the session, so a thumbnail
    // that arrives after the chooser has gone lands nowhere.
    GTask* task = g_task_new(nullptr, self->cancellable_, OnThumbnailLoaded, g_object_ref(self->preview_));
    g_task_set_task_data(task, file, g_object_unref);
    g_task_run_in_thread(task, LoadThumbnail);
    g_object_unref(task);
  }

  // On a worker thread: the thumbnail, upright, or the task's error.
  static void LoadThumbnail(GTask* task, gpointer, gpointer data, GCancellable* cancellable) {
    if (char* path = g_file_get_path(G_FILE(data))) {
      gint width = 0, height = 0;
      bool known = gdk_pixbuf_get_file_info(path, &width, &height) != nullptr;
      g_free(path);
      if (known && static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxPreviewPixels) {
        g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "too large to preview");
        return;
      }
    }
    GError* error = nullptr;
    GFileInputStream* stream = g_file_read(G_FILE(data), cancellable, &error);
    if (!stream) {
      g_task_return_error(task, error);
      return;
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream_at_scale(G_INPUT_STREAM(stream), kThumbnailSize,
                                                            kThumbnailSize, TRUE, cancellable, &error);
    g_object_unref(stream);
    if (!pixbuf) {
      g_task_return_error(task, error);
      return;
    }
    GdkPixbuf* upright = gdk_pixbuf_apply_embedded_orientation(pixbuf);
    g_object_unref(pixbuf);
    g_task_return_pointer(task, upright, g_object_unref);
  }

  // Back on the UI thread. A file that is no image keeps the pane hidden.
  static void OnThumbnailLoaded(GObject*, GAsyncResult* result, gpointer data) {
    TAVRONE_CHECK_ON_UI_THREAD();
    GtkWidget* preview = GTK_WIDGET(data);
    if (auto* pixbuf = static_cast<GdkPixbuf*>(g_task_propagate_pointer(G_TASK(result), nullptr))) {
      gtk_image_set_from_pixbuf(GTK_IMAGE(preview), pixbuf);
      g_object_unref(pixbuf);
      if (GtkWidget* chooser = gtk_widget_get_ancestor(preview, GTK_TYPE_FILE_CHOOSER)) {
        gtk_file_chooser_set_preview_widget_active(GTK_FILE_CHOOSER(chooser), TRUE);
      }
    }
    g_object_unref(preview);
  }

  Done done_;
  GtkFileChooserNative* chooser_ = nullptr;
  GtkWidget* preview_ = nullptr;
  GCancellable* cancellable_ = nullptr;
};

class FileTypeList final : public Implements<IStringVector> {
 public:
  std::uint32_t Size() override {
    std::lock_guard lock(mutex_);
    return static_cast<std::uint32_t>(items_.size());
  }
  std::u16string GetAt(std::uint32_t index) override {
    std::lock_guard lock(mutex_);
    if (index >= items_.size()) ThrowStatus(status::out_of_bounds);
    return items_[index];
  }
  void Append(std::u16string_view value) override {
    if (!IsFileType(value)) ThrowStatus(status::invalid_argument);
    std::lock_guard lock(mutex_);
    items_.emplace_back(value);
  }
  std::vector<std::u16string> Items() {
    std::lock_guard lock(mutex_);
    return items_;
  }

 private:
  // "*", or a full stop followed by a name part that cannot break out of the
  // pattern it becomes.
  static bool IsFileType(std::u16string_view value) {
    if (value == u"*") return true;
    if (value.size() < 2 || value[0] != u'.') return false;
    for (char16_t c : value.substr(1)) {
      if (c < 0x20 || c == u'.' || c == u'/' || c == u'\\' || c == u'*' || c == u'?' ||
          c == u'[' || c == u']') {
        return false;
      }
    }
    return true;
  }

  std::mutex mutex_;
  std::vector<std::u16string> items_;
};

class GtkFileOpenPicker final : public Implements<IFileOpenPicker, IInitializeWithWindow> {
 public:
  PickerViewMode ViewMode() override { return view_mode_; }
  void ViewMode(PickerViewMode value) override { view_mode_ = value; }
  PickerLocationId SuggestedStartLocation() override { return start_location_; }
  void SuggestedStartLocation(PickerLocationId value) override { start_location_ = value; }
  com_ptr<IStringVector> FileTypeFilter() override { return file_types_; }

  hresult Initialize(HWND owner) noexcept override {
    owner_ = owner;
    return status::ok;
  }

  IAsyncOperation<storage::StorageFilePtr> PickSingleFileAsync() override {
    AsyncCompletion<storage::StorageFilePtr> completion;
    Pick(false, [completion](std::vector<storage::StorageFilePtr> files) {
      completion.Complete(files.empty() ? nullptr : std::move(files.front()));
    });
    return completion.Operation();
  }

  IAsyncOperation<std::vector<storage::StorageFilePtr>> PickMultipleFilesAsync() override {
    AsyncCompletion<std::vector<storage::StorageFilePtr>> completion;
    Pick(true, [completion](std::vector<storage::StorageFilePtr> files) { completion.Complete(std::move(files)); });
    return completion.Operation();
  }

 private:
  PickerViewMode view_mode_ = PickerViewMode::List;
  PickerLocationId start_location_ = PickerLocationId::Unspecified;
  com_ptr<FileTypeList> file_types_ = make<FileTypeList>();
  HWND owner_ = nullptr;

  void Pick(bool multiple, PickSession::Done done) {
    TAVRONE_CHECK_ON_UI_THREAD();
    // The host has opened the display already; this only matters to a
    // process without one.
    if (!gtk_init_check(nullptr, nullptr)) {
      ThrowStatus(status::not_ready, "cannot open the display to show the file picker");
    }
    PickSession::Settings settings{owner_, view_mode_, start_location_, file_types_->Items(), multiple};
    if (settings.file_types.empty()) {
      ThrowStatus(status::unexpected, "the file picker has no file types to offer");
    }
    PickSession::Start(settings, std::move(done));
  }
};

// The class's factory also answers what the toolkit knows of the active
// window (GetActiveWindow).
class PickerFactory final : public Implements<IActivationFactory, IActiveWindowSource> {
 public:
  hresult ActivateInstance(IInspectable** instance) noexcept override {
    try {
      *instance = static_cast<IInspectable*>(
          static_cast<IFileOpenPicker*>(make<GtkFileOpenPicker>().detach()));
      return status::ok;
    } catch (...) {
      *instance = nullptr;
      return StatusFromCurrentException();
    }
  }

  HWND ActiveWindow() noexcept override {
    HWND active = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
      if (gtk_window_is_active(GTK_WINDOW(item->data))) {
        active = static_cast<HWND>(item->data);
        break;
      }
    }
    g_list_free(windows);
    return active;
  }
};

}  // namespace
}  // namespace platform::pickers

extern "C" __attribute__((visibility("default"))) platform::hresult DllGetActivationFactory(
    char16_t const* class_name, platform::IActivationFactory** factory) {
  using namespace platform;
  if (!class_name || !factory) return status::pointer;
  if (std::u16string_view(class_name) != pickers::kFileOpenPickerClassName) {
    *factory = nullptr;
    return status::class_not_registered;
  }
  try {
    *factory = make<pickers::PickerFactory>().detach();
    return status::ok;
  } catch (...) {
    *factory = nullptr;
    return StatusFromCurrentException();
  }
}

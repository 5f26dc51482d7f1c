// The GTK file-open picker, loaded by class name from
// Windows.Storage.Pickers.so, on a real display. The portal is turned off so
// GTK's own dialog shows; the test inspects it and answers it as a user
// would, on the UI thread (this test's main thread).
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/core/text.h"
#include "platform/pickers/file_open_picker.h"
#include "tests/support/files.h"
#include "tests/support/picture_bombs.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wait.h"

namespace tavrone::testing {
namespace {

using platform::pickers::FileOpenPicker;
using platform::pickers::PickerLocationId;
using platform::pickers::PickerViewMode;
using platform::storage::StorageFilePtr;

// Set up before GTK or GLib read their settings.
TemporaryFolder* g_home = nullptr;
std::filesystem::path g_pictures;

// Runs the UI loop until the condition holds; false after the timeout.
bool RunUntil(std::function<bool()> condition, std::chrono::seconds timeout = std::chrono::seconds(20)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

// This process's peak resident memory so far.
long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

GtkFileChooserDialog* ShownDialog() {
  GtkFileChooserDialog* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
      found = GTK_FILE_CHOOSER_DIALOG(item->data);
    }
  }
  g_list_free(windows);
  return found;
}

void FindFileChooserWidget(GtkWidget* widget, gpointer found) {
  if (*static_cast<GtkWidget**>(found)) return;
  if (GTK_IS_FILE_CHOOSER_WIDGET(widget)) {
    *static_cast<GtkWidget**>(found) = widget;
  } else if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), FindFileChooserWidget, found);
  }
}

// The file list and name field inside the dialog.
GtkWidget* FileChooserWidgetOf(GtkFileChooserDialog* dialog) {
  GtkWidget* found = nullptr;
  FindFileChooserWidget(GTK_WIDGET(dialog), &found);
  return found;
}

// A picture of one colour (0xRRGGBBAA) in the given format; whether it was
// written.
bool WriteSolidPicture(std::filesystem::path const& file, int width, int height, guint32 rgba,
                       char const* format) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, rgba);
  bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), format, nullptr, nullptr);
  g_object_unref(pixbuf);
  return saved;
}

// Selects the file in the list once the folder's listing has it.
void Select(GtkFileChooserDialog* dialog, std::filesystem::path const& file) {
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  EXPECT_TRUE(gtk_file_chooser_select_filename(chooser, file.c_str()));
  EXPECT_TRUE(RunUntil([&] {
    char* selected = gtk_file_chooser_get_filename(chooser);
    bool done = selected && file == selected;
    g_free(selected);
    return done;
  }));
}

bool Offers(GtkFileFilter* filter, char const* name) {
  GtkFileFilterInfo info{};
  info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  info.display_name = name;
  return gtk_file_filter_filter(filter, &info);
}

class GtkFileOpenPickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
    gtk_widget_show(window_);
  }
  void TearDown() override { gtk_widget_destroy(window_); }

  // A picker set up as the image pick flow sets it up.
  FileOpenPicker ImagePicker() {
    FileOpenPicker picker;
    picker.ViewMode(PickerViewMode::Thumbnail);
    picker.SuggestedStartLocation(PickerLocationId::PicturesLibrary);
    for (auto type : {u".png", u".jpg", u".jpeg", u".webp", u".gif", u".bmp", u".heic"}) {
      picker.FileTypeFilter()->Append(type);
    }
    picker.as<platform::IInitializeWithWindow>()->Initialize(
        reinterpret_cast<platform::HWND>(window_));
    return picker;
  }

  GtkWidget* window_ = nullptr;
};

TEST_F(GtkFileOpenPickerTest, ShowsAModalDialogOverTheOwnerWithTheImageFilterInThePicturesFolder) {
  FileOpenPicker picker = ImagePicker();
  auto operation = picker.PickSingleFileAsync();
  GtkFileChooserDialog* dialog = nullptr;
  ASSERT_TRUE(RunUntil([&] { return (dialog = ShownDialog()) != nullptr; }));

  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(window_));
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_OPEN);
  EXPECT_FALSE(gtk_file_chooser_get_select_multiple(chooser));

  GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
  ASSERT_NE(filter, nullptr);
  EXPECT_STREQ(gtk_file_filter_get_name(filter),
               "*.png, *.jpg, *.jpeg, *.webp, *.gif, *.bmp, *.heic");
  for (char const* name : {"a.png", "B.PNG", "c.Jpg", "d.jpeg", "e.WebP", "f.gif", "g.bmp",
                           "h.HEIC", "trip.2024.jpg"}) {
    EXPECT_TRUE(Offers(filter, name)) << name;
  }
  for (char const* name : {"notes.txt", "a.png.txt", "png", "a.tiff", "a.svg"}) {
    EXPECT_FALSE(Offers(filter, name)) << name;
  }

  // The dialog reports its folder once it has loaded it.
  std::string folder;
  RunUntil([&] {
    char* current = gtk_file_chooser_get_current_folder(chooser);
    folder = current ? current : "";
    g_free(current);
    return !folder.empty();
  }, std::chrono::seconds(5));
  EXPECT_EQ(std::filesystem::path(folder), g_pictures);
  EXPECT_TRUE(GTK_IS_IMAGE(gtk_file_chooser_get_preview_widget(chooser)));

  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(RunUntil([&] { return operation.Status() != platform::AsyncStatus::Started; }));
  EXPECT_EQ(operation.GetResults(), nullptr);
}

TEST_F(GtkFileOpenPickerTest, AnswersTheChosenFileOrNoFileOnTheUiThread) {
  std::filesystem::path photo = g_pictures / "Beach Day.JPG";
  ASSERT_TRUE(WriteSolidPicture(photo, 64, 48, 0xe0a040ff, "jpeg"));
  struct Case {
    char const* name;
    std::function<void(GtkFileChooserDialog*)> answer;
    bool chooses;
  } const cases[] = {
      {"open",
       [&](GtkFileChooserDialog* dialog) {
         ASSERT_TRUE(gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(dialog), photo.c_str()));
         // The thumbnail of the selection arrives in the preview pane.
         GtkImage* preview = GTK_IMAGE(gtk_file_chooser_get_preview_widget(GTK_FILE_CHOOSER(dialog)));
         EXPECT_TRUE(RunUntil([&] { return gtk_image_get_pixbuf(preview) != nullptr; }));
         gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
       },
       true},
      {"cancel", [](GtkFileChooserDialog* dialog) { gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL); },
       false},
      {"close the window", [](GtkFileChooserDialog* dialog) { gtk_window_close(GTK_WINDOW(dialog)); },
       false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    FileOpenPicker picker = ImagePicker();
    auto operation = picker.PickSingleFileAsync();
    std::thread::id completed_on;
    operation.Completed([&](auto const&, platform::AsyncStatus) { completed_on = std::this_thread::get_id(); });
    GtkFileChooserDialog* dialog = nullptr;
    ASSERT_TRUE(RunUntil([&] { return (dialog = ShownDialog()) != nullptr; }));
    c.answer(dialog);
    ASSERT_TRUE(RunUntil([&] { return operation.Status() != platform::AsyncStatus::Started; }));
    EXPECT_EQ(completed_on, std::this_thread::get_id());
    StorageFilePtr file = operation.GetResults();
    if (c.chooses) {
      ASSERT_NE(file, nullptr);
      EXPECT_EQ(platform::Utf16ToUtf8(file->Path()), photo.string());
      EXPECT_EQ(platform::Utf16ToUtf8(file->Name()), "Beach Day.JPG");
    } else {
      EXPECT_EQ(file, nullptr);
    }
    // The dialog is gone once it has answered.
    EXPECT_TRUE(RunUntil([] { return ShownDialog() == nullptr; }));
  }
}

// Several files chosen in one showing come back in the chooser's order; a
// cancel is no file.
TEST_F(GtkFileOpenPickerTest, SeveralFilesComeBackFromOneShowing) {
  std::filesystem::path album = g_pictures / "album";
  std::filesystem::create_directories(album);
  std::filesystem::path first = album / "a harbour.png";
  std::filesystem::path second = album / "b lighthouse.jpeg";
  ASSERT_TRUE(WriteSolidPicture(first, 32, 24, 0x3060c0ff, "png"));
  ASSERT_TRUE(WriteSolidPicture(second, 24, 32, 0xc06030ff, "jpeg"));
  for (bool accept : {true, false}) {
    SCOPED_TRACE(accept ? "open" : "cancel");
    FileOpenPicker picker = ImagePicker();
    auto operation = picker.PickMultipleFilesAsync();
    GtkFileChooserDialog* dialog = nullptr;
    ASSERT_TRUE(RunUntil([&] { return (dialog = ShownDialog()) != nullptr; }));
    EXPECT_TRUE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(dialog)));
    if (accept) {
      // Both, as a user's Ctrl+A selects them once the folder is listed.
      ASSERT_TRUE(gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), album.c_str()));
      ASSERT_TRUE(RunUntil([&] {
        gtk_file_chooser_select_all(GTK_FILE_CHOOSER(dialog));
        GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
        guint count = g_slist_length(files);
        g_slist_free_full(files, g_object_unref);
        return count == 2;
      }));
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    } else {
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    }
    ASSERT_TRUE(RunUntil([&] { return operation.Status() != platform::AsyncStatus::Started; }));
    std::vector<StorageFilePtr> files = operation.GetResults();
    std::vector<std::string> names;
    for (StorageFilePtr const& file : files) names.push_back(platform::Utf16ToUtf8(file->Path()));
    std::vector<std::string> expected;
    if (accept) expected = {first.string(), second.string()};
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(RunUntil([] { return ShownDialog() == nullptr; }));
  }
}

// Selecting a picture shows its thumbnail in this process: one that declares
// a frame far larger than a thumbnail needs is never decoded for it.
TEST_F(GtkFileOpenPickerTest, APictureBombGetsNoPreviewAndCostsNothing) {
  std::filesystem::path bomb = g_pictures / "bomb.png", small = g_pictures / "small.png";
  tavrone::testing::WriteFile(bomb, tavrone::testing::PngBomb());
  ASSERT_TRUE(WriteSolidPicture(small, 64, 48, 0x3080c0ff, "png"));
  long before = PeakKiB();
  FileOpenPicker picker = ImagePicker();
  auto operation = picker.PickSingleFileAsync();
  GtkFileChooserDialog* dialog = nullptr;
  ASSERT_TRUE(RunUntil([&] { return (dialog = ShownDialog()) != nullptr; }));
  GtkImage* preview = GTK_IMAGE(gtk_file_chooser_get_preview_widget(GTK_FILE_CHOOSER(dialog)));
  Select(dialog, bomb);
  // The small one's thumbnail arrives after the bomb's answer, whatever it
  // was: the pane then shows the small one, and the bomb left no trace.
  Select(dialog, small);
  EXPECT_TRUE(RunUntil([&] { return gtk_image_get_pixbuf(preview) != nullptr; }));
  Select(dialog, bomb);
  EXPECT_TRUE(RunUntil([&] { return gtk_image_get_pixbuf(preview) == nullptr; }));
  // Long enough for a decode of the whole frame to have shown.
  RunUntil([] { return false; }, std::chrono::seconds(2));
  EXPECT_EQ(gtk_image_get_pixbuf(preview), nullptr);
  EXPECT_LT(PeakKiB() - before, 100 * 1024) << "selecting the picture decoded it";
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(RunUntil([&] { return operation.Status() != platform::AsyncStatus::Started; }));
}

// Each way a user confirms from the keyboard or with a double-click goes
// through the Open button, which GTK holds down for a quarter of a second
// before it counts as clicked. The picker answers without that wait: for a
// file activated in the list, before the activation has even returned.
TEST_F(GtkFileOpenPickerTest, ConfirmingByKeyOrDoubleClickAnswersWithoutTheButtonsPressedPause) {
  std::filesystem::path photo = g_pictures / "Harbour.png";
  ASSERT_TRUE(WriteSolidPicture(photo, 32, 32, 0x2080c0ff, "png"));
  struct Case {
    char const* name;
    // Confirms the choice; true when the answer must be there on return.
    std::function<bool(GtkFileChooserDialog*)> confirm;
  } const cases[] = {
      {"double-click or Return on the file's row",
       [&](GtkFileChooserDialog* dialog) {
         Select(dialog, photo);
         g_signal_emit_by_name(FileChooserWidgetOf(dialog), "file-activated");
         return true;
       }},
      {"Return with the file selected",
       [&](GtkFileChooserDialog* dialog) {
         Select(dialog, photo);
         EXPECT_TRUE(gtk_window_activate_default(GTK_WINDOW(dialog)));
         return true;
       }},
      // The dialog looks the typed name up before it answers.
      {"Return on a typed name",
       [&](GtkFileChooserDialog* dialog) {
         g_signal_emit_by_name(FileChooserWidgetOf(dialog), "location-popup", "Harbour.png");
         GtkWidget* field = gtk_window_get_focus(GTK_WINDOW(dialog));
         EXPECT_TRUE(GTK_IS_ENTRY(field));
         // Open stays greyed out until the dialog has taken the name in.
         GtkWidget* open = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
         EXPECT_TRUE(RunUntil([&] { return gtk_widget_is_sensitive(open); }));
         if (GTK_IS_ENTRY(field)) gtk_widget_activate(field);
         return false;
       }},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    FileOpenPicker picker = ImagePicker();
    auto operation = picker.PickSingleFileAsync();
    GtkFileChooserDialog* dialog = nullptr;
    ASSERT_TRUE(RunUntil([&] { return (dialog = ShownDialog()) != nullptr; }));
    // The folder is listed before anything in it can be chosen.
    ASSERT_TRUE(RunUntil([&] {
      char* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
      bool listed = current && std::filesystem::path(current) == g_pictures;
      g_free(current);
      return listed;
    }));
    // Held, as the dialog goes once it has answered.
    GtkWidget* open = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    ASSERT_NE(open, nullptr);
    g_object_ref(open);
    if (c.confirm(dialog)) {
      EXPECT_NE(operation.Status(), platform::AsyncStatus::Started);
    }
    EXPECT_TRUE(RunUntil([&] { return operation.Status() != platform::AsyncStatus::Started; }));
    StorageFilePtr file = operation.Status() == platform::AsyncStatus::Completed ? operation.GetResults() : nullptr;
    EXPECT_NE(file, nullptr);
    if (file) {
      EXPECT_EQ(platform::Utf16ToUtf8(file->Path()), photo.string());
    }
    // The button is not left pressed.
    EXPECT_FALSE(gtk_widget_get_state_flags(open) & GTK_STATE_FLAG_ACTIVE);
    g_object_unref(open);
    EXPECT_TRUE(RunUntil([] { return ShownDialog() == nullptr; }));
    if (GtkFileChooserDialog* left = ShownDialog()) gtk_dialog_response(GTK_DIALOG(left), GTK_RESPONSE_CANCEL);
  }
}

TEST_F(GtkFileOpenPickerTest, ListViewHasNoPreviewAndAnEmptyFilterIsRefused) {
  FileOpenPicker picker;
  picker.FileTypeFilter()->Append(u"*");
  auto operation = picker.PickSingleFileAsync();
  GtkFileChooserDialog* dialog = nullptr;
  ASSERT_TRUE(RunUntil([&] { return (dialog = ShownDialog()) != nullptr; }));
  EXPECT_EQ(gtk_file_chooser_get_preview_widget(GTK_FILE_CHOOSER(dialog)), nullptr);
  EXPECT_TRUE(Offers(gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(dialog)), "anything.txt"));
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(RunUntil([&] { return operation.Status() != platform::AsyncStatus::Started; }));

  FileOpenPicker empty;
  EXPECT_THROW(empty.PickSingleFileAsync(), platform::PlatformError);
  for (auto bad : {u"png", u".", u"*.png", u".p*g", u".a/b"}) {
    EXPECT_THROW(empty.FileTypeFilter()->Append(bad), platform::PlatformError);
  }
  EXPECT_EQ(empty.FileTypeFilter()->Size(), 0u);
}

}  // namespace
}  // namespace tavrone::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // A home of the test's own, with a pictures folder named the XDG way, and
  // GTK's own dialog rather than a portal's.
  tavrone::testing::g_home = new tavrone::testing::TemporaryFolder;
  std::filesystem::path home = tavrone::testing::g_home->path();
  tavrone::testing::g_pictures = home / "My Pictures";
  std::filesystem::create_directories(tavrone::testing::g_pictures);
  std::filesystem::create_directories(home / "config");
  std::ofstream(home / "config" / "user-dirs.dirs")
      << "XDG_PICTURES_DIR=\"" << tavrone::testing::g_pictures.string() << "\"\n";
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("GTK_USE_PORTAL", "0", 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  platform::InitializeSingleThreaded();
  int result = RUN_ALL_TESTS();
  delete tavrone::testing::g_home;
  return result;
}

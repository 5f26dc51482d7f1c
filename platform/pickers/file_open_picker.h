// The system's file-open picker: the user chooses one existing file, or
// several at once.
//
// The picker is a runtime class, "Windows.Storage.Pickers.FileOpenPicker",
// created by class name, so its toolkit implementation lives in
// Windows.Storage.Pickers.so and loads only in a process that shows one. An
// instance belongs to the thread that created it (the UI thread): it is set
// up, shown and answered there. Its last reference may go on any thread.
//
// Implemented in gtk_file_open_picker.cpp (Windows.Storage.Pickers.so); the
// owner window's side in window_interop.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/activation.h"
#include "platform/core/async.h"
#include "platform/pickers/window_interop.h"
#include "platform/storage/storage_file.h"

namespace platform::pickers {

inline constexpr std::u16string_view kFileOpenPickerClassName =
    u"Windows.Storage.Pickers.FileOpenPicker";

enum class PickerViewMode : std::int32_t { List = 0, Thumbnail = 1 };

enum class PickerLocationId : std::int32_t {
  DocumentsLibrary = 0,
  ComputerFolder = 1,
  Desktop = 2,
  Downloads = 3,
  HomeGroup = 4,
  MusicLibrary = 5,
  PicturesLibrary = 6,
  VideosLibrary = 7,
  Objects3D = 8,
  Unspecified = 9,
};

// A live list of text owned by another object: what is appended is seen by
// the owner at once.
struct IStringVector : virtual IInspectable {
  virtual std::uint32_t Size() = 0;
  // Raises out_of_bounds past the end.
  virtual std::u16string GetAt(std::uint32_t index) = 0;
  virtual void Append(std::u16string_view value) = 0;
};

struct IFileOpenPicker : virtual IInspectable {
  virtual PickerViewMode ViewMode() = 0;
  virtual void ViewMode(PickerViewMode value) = 0;
  virtual PickerLocationId SuggestedStartLocation() = 0;
  virtual void SuggestedStartLocation(PickerLocationId value) = 0;
  // The extensions offered, each with its leading full stop (".png"), or
  // "*" for every file. Append raises invalid_argument for anything else.
  virtual com_ptr<IStringVector> FileTypeFilter() = 0;
  // Shows the picker. Completes, on the thread that showed it, with the
  // chosen file, or with an empty handle when the user closed the picker
  // without choosing.
  virtual IAsyncOperation<storage::StorageFilePtr> PickSingleFileAsync() = 0;
  // The chosen files in the order the chooser gives them; none when the
  // user cancels.
  virtual IAsyncOperation<std::vector<storage::StorageFilePtr>> PickMultipleFilesAsync() = 0;
};

// The counted handle module code holds; creating one creates the picker.
class FileOpenPicker {
 public:
  FileOpenPicker() : handle_(ActivateInstance<IFileOpenPicker>(kFileOpenPickerClassName)) {}

  PickerViewMode ViewMode() const { return handle_->ViewMode(); }
  void ViewMode(PickerViewMode value) const { handle_->ViewMode(value); }
  PickerLocationId SuggestedStartLocation() const { return handle_->SuggestedStartLocation(); }
  void SuggestedStartLocation(PickerLocationId value) const {
    handle_->SuggestedStartLocation(value);
  }
  com_ptr<IStringVector> FileTypeFilter() const { return handle_->FileTypeFilter(); }
  IAsyncOperation<storage::StorageFilePtr> PickSingleFileAsync() const {
    return handle_->PickSingleFileAsync();
  }
  IAsyncOperation<std::vector<storage::StorageFilePtr>> PickMultipleFilesAsync() const {
    return handle_->PickMultipleFilesAsync();
  }

  // The picker's other interface (IInitializeWithWindow); raises "No such
  // interface supported" when it has none.
  template <class U>
  com_ptr<U> as(std::source_location where = std::source_location::current()) const {
    return handle_.as<U>(where);
  }
  com_ptr<IFileOpenPicker> const& Handle() const noexcept { return handle_; }

 private:
  com_ptr<IFileOpenPicker> handle_;
};

}  // namespace platform::pickers

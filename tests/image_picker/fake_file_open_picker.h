// A file-open picker at the platform seam: registered under the picker's
// class name, it records every call with the thread it came on and lets the
// test answer each pick, as the user would, on the UI thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/activation.h"
#include "platform/pickers/file_open_picker.h"

namespace tavrone::testing {

// One picker the module created.
struct PickerRecord {
  // "ViewMode 1", "SuggestedStartLocation 6", "FileTypeFilter", "Append .png",
  // "Initialize", "PickSingleFileAsync", each with the thread it ran on.
  std::vector<std::string> steps;
  std::vector<std::thread::id> threads;
  platform::HWND owner = nullptr;
  // Completes the pick: the file, or an empty handle for a cancel.
  platform::AsyncCompletion<platform::storage::StorageFilePtr> answer;
  bool shown = false;
};

class FakePickers {
 public:
  enum class Kind { WithOwnerWindow, WithoutOwnerWindow };

  // Registers the fake under the picker's class name, once per process.
  static FakePickers& Instance();

  void Reset(Kind kind = Kind::WithOwnerWindow, platform::HWND active_window = nullptr);

  // Waits until count pickers have been shown; false on timeout.
  bool WaitForShown(std::size_t count, std::chrono::seconds timeout = std::chrono::seconds(30));

  std::shared_ptr<PickerRecord> Picker(std::size_t index);
  std::size_t Created();
  std::vector<std::thread::id> ActiveWindowThreads();

  // Used by the fakes.
  Kind CurrentKind();
  platform::HWND ActiveWindow();
  std::shared_ptr<PickerRecord> NewPicker();
  void Step(PickerRecord& record, std::string step);
  void Shown(PickerRecord& record);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  Kind kind_ = Kind::WithOwnerWindow;
  platform::HWND active_window_ = nullptr;
  std::vector<std::shared_ptr<PickerRecord>> pickers_;
  std::vector<std::thread::id> active_window_threads_;
};

}  // namespace tavrone::testing

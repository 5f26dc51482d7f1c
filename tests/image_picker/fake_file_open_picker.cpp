/*
 * Drives the code under test through a scripted picker. The first use of the singleton registers a
 * factory, and each activation makes a picker with its own record, shared by the picker, its
 * filter list and the singleton. Calls append to that record under one mutex, a pick marks it
 * shown and wakes the waiting test, and the test then completes the record's answer to finish the
 * operation. Reset has to come before the activation it is meant for, because the kind is read
 * when the picker is made.
 */
#include "tests/image_picker/fake_file_open_picker.h"

#include "platform/core/text.h"

namespace tavrone::testing {
namespace {

using namespace platform;
using namespace platform::pickers;

class FakeFileTypes final : public Implements<IStringVector> {
 public:
  // Shares the picker's record, so Append calls fall into the same list as the picker's own steps,
  // in call order.
  FakeFileTypes(std::shared_ptr<PickerRecord> record) : record_(std::move(record)) {}
  std::uint32_t Size() override { return static_cast<std::uint32_t>(items_.size()); }
  std::u16string GetAt(std::uint32_t index) override { return items_.at(index); }
  void Append(std::u16string_view value) override {
    FakePickers::Instance().Step(*record_, "Append " + Utf16ToUtf8(value));
    items_.emplace_back(value);
  }

 private:
  std::shared_ptr<PickerRecord> record_;
  std::vector<std::u16string> items_;
};

// Extra adds interfaces to the picker. Initialize carries no override because with an empty Extra
// there is no base method for it to override.
template <class... Extra>
class FakePicker final : public Implements<IFileOpenPicker, Extra...> {
 public:
  FakePicker() : record_(FakePickers::Instance().NewPicker()) {}

  PickerViewMode ViewMode() override { return view_mode_; }
  void ViewMode(PickerViewMode value) override {
    Step("ViewMode " + std::to_string(static_cast<int>(value)));
    view_mode_ = value;
  }
  PickerLocationId SuggestedStartLocation() override { return location_; }
  void SuggestedStartLocation(PickerLocationId value) override {
    Step("SuggestedStartLocation " + std::to_string(static_cast<int>(value)));
    location_ = value;
  }
  com_ptr<IStringVector> FileTypeFilter() override {
    Step("FileTypeFilter");
    return file_types_;
  }
  IAsyncOperation<storage::StorageFilePtr> PickSingleFileAsync() override {
    Step("PickSingleFileAsync");
    // Comes after Step, so a test woken by WaitForShown already finds PickSingleFileAsync among
    // the steps.
    FakePickers::Instance().Shown(*record_);
    return record_->answer.Operation();
  }
  IAsyncOperation<std::vector<storage::StorageFilePtr>> PickMultipleFilesAsync() override {
    Step("PickMultipleFilesAsync");
    // The step is noted before the throw, so the record still shows the attempt.
    ThrowStatus(status::not_implemented);
  }
  hresult Initialize(HWND owner) noexcept {
    Step("Initialize");
    record_->owner = owner;
    // What the module does with the status is its own business; it must go
    // on regardless.
    return status::fail;
  }

 private:
  void Step(std::string step) { FakePickers::Instance().Step(*record_, std::move(step)); }

  std::shared_ptr<PickerRecord> record_;
  PickerViewMode view_mode_ = PickerViewMode::List;
  PickerLocationId location_ = PickerLocationId::Unspecified;
  // Members are initialised in declaration order, so this must stay below record_.
  com_ptr<FakeFileTypes> file_types_ = make<FakeFileTypes>(record_);
};

class FakeFactory final : public Implements<IActivationFactory, IActiveWindowSource> {
 public:
  hresult ActivateInstance(IInspectable** instance) noexcept override {
    if (FakePickers::Instance().CurrentKind() == FakePickers::Kind::WithOwnerWindow) {
      *instance = static_cast<IFileOpenPicker*>(make<FakePicker<IInitializeWithWindow>>().detach());
    } else {
      *instance = static_cast<IFileOpenPicker*>(make<FakePicker<>>().detach());
    }
    return status::ok;
  }
  HWND ActiveWindow() noexcept override { return FakePickers::Instance().ActiveWindow(); }
};

}  // namespace

FakePickers& FakePickers::Instance() {
  // The initialiser runs once even if threads race to the first call. The object is never deleted,
  // so late calls during process exit still find it.
  static FakePickers* pickers = [] {
    auto* made = new FakePickers;
    RegisterBuiltinClass(kFileOpenPickerClassName, make<FakeFactory>());
    return made;
  }();
  return *pickers;
}

void FakePickers::Reset(Kind kind, HWND active_window) {
  std::lock_guard lock(mutex_);
  kind_ = kind;
  active_window_ = active_window;
  // Drops only this list's references: a picker still in use keeps its record, but Picker no
  // longer finds it and indexes start again at 0.
  pickers_.clear();
  active_window_threads_.clear();
}

bool FakePickers::WaitForShown(std::size_t count, std::chrono::seconds timeout) {
  std::unique_lock lock(mutex_);
  // The condition is tested before any waiting, so picks shown earlier count. With records shown,
  // not shown, shown, a count of 2 returns true at once.
  return changed_.wait_for(lock, timeout, [&] {
    std::size_t shown = 0;
    for (auto const& picker : pickers_) shown += picker->shown ? 1 : 0;
    return shown >= count;
  });
}

std::shared_ptr<PickerRecord> FakePickers::Picker(std::size_t index) {
  std::lock_guard lock(mutex_);
  // Indexes follow creation order, not the order of showing, and one past the end throws
  // std::out_of_range.
  return pickers_.at(index);
}

std::size_t FakePickers::Created() {
  std::lock_guard lock(mutex_);
  return pickers_.size();
}

std::vector<std::thread::id> FakePickers::ActiveWindowThreads() {
  std::lock_guard lock(mutex_);
  return active_window_threads_;
}

FakePickers::Kind FakePickers::CurrentKind() {
  std::lock_guard lock(mutex_);
  return kind_;
}

HWND FakePickers::ActiveWindow() {
  std::lock_guard lock(mutex_);
  active_window_threads_.push_back(std::this_thread::get_id());
  return active_window_;
}

std::shared_ptr<PickerRecord> FakePickers::NewPicker() {
  auto record = std::make_shared<PickerRecord>();
  std::lock_guard lock(mutex_);
  pickers_.push_back(record);
  return record;
}

void FakePickers::Step(PickerRecord& record, std::string step) {
  std::lock_guard lock(mutex_);
  // Both lists grow under one lock, so steps[i] ran on threads[i].
  record.steps.push_back(std::move(step));
  record.threads.push_back(std::this_thread::get_id());
}

void FakePickers::Shown(PickerRecord& record) {
  {
    // Setting the flag under the mutex keeps a waiter from missing it between its check and its
    // sleep; notifying after the release lets the woken thread take the lock.
    std::lock_guard lock(mutex_);
    record.shown = true;
  }
  changed_.notify_all();
}

}  // namespace tavrone::testing

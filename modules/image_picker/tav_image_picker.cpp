// The pick flow. "pick" only hands a job to the UI thread, because the
// picker belongs there; the job leaves the UI thread as soon as the user
// has chosen, so reading, decoding and encoding never hold up the window.
#include "modules/image_picker/tav_image_picker.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "modules/image_picker/encode_picked_image.h"
#include "platform/core/async.h"
#include "platform/imaging/bitmap_decoder.h"
#include "platform/pickers/file_open_picker.h"
#include "platform/pickers/window_interop.h"

namespace tavrone {
namespace {

using platform::pickers::FileOpenPicker;
using platform::pickers::PickerLocationId;
using platform::pickers::PickerViewMode;
using platform::react::ReactCoreInjection;
using platform::react::ReactPropertyBag;

// The image types the transcoder takes, in the order the picker lists them.
constexpr std::array<std::u16string_view, 7> kImageFileTypes = {
    u".png", u".jpg", u".jpeg", u".webp", u".gif", u".bmp", u".heic"};

// Owns its context reference, maxEdge and its copy of the promise, and
// settles the promise exactly once: null when the user chose nothing, the
// image record, or the platform's message of whatever failed.
platform::fire_and_forget PickImageAsync(ReactContext context, double maxEdge,
                                         ReactPromise<JSValue> promise) noexcept {
  try {
    FileOpenPicker picker;
    picker.ViewMode(PickerViewMode::Thumbnail);
    picker.SuggestedStartLocation(PickerLocationId::PicturesLibrary);
    for (std::u16string_view type : kImageFileTypes) picker.FileTypeFilter()->Append(type);

    ReactPropertyBag properties = context.Properties();
    auto owner = reinterpret_cast<platform::HWND>(
        static_cast<std::uintptr_t>(ReactCoreInjection::GetTopLevelWindowId(properties)));
    if (!owner) owner = platform::GetActiveWindow();
    // A picker that could not take its owner still shows; what it then does
    // decides the outcome.
    (void)picker.as<platform::IInitializeWithWindow>()->Initialize(owner);

    // While the user chooses, the imaging library loads and starts on a
    // worker thread: that takes longer than decoding a photo, and nobody
    // waits for it there.
    platform::imaging::BitmapDecoder::PrepareInBackground();
    platform::storage::StorageFilePtr file = co_await picker.PickSingleFileAsync();
    if (!file) {
      promise.Resolve(JSValue{});
      co_return;
    }

    co_await platform::ResumeBackground();
    JSValue record = co_await EncodePickedImage(file, maxEdge);
    promise.Resolve(record);
  } catch (platform::PlatformError const& error) {
    promise.Reject(error.message().c_str());
  }
}

}  // namespace

void TavImagePicker::Initialize(ReactContext const& context) noexcept { context_ = context; }

void TavImagePicker::pick(double maxEdge, ReactPromise<JSValue> promise) noexcept {
  try {
    platform::react::ReactDispatcher dispatcher = context_.UIDispatcher();
    auto callback = platform::react::MakeDelegate<>(
        [context = context_, maxEdge, promise] { PickImageAsync(context, maxEdge, promise); });
    // Without a UI thread nothing can show a picker: the callback goes
    // unposted, and with its copy the promise ends as destroyed.
    if (dispatcher) dispatcher.Post(callback);
  } catch (...) {
    platform::FailFastFromCurrentException();
  }
}

}  // namespace tavrone

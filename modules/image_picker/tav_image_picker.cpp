// The pick flow. "pick" only hands a job to the UI thread, because the
// picker belongs there; the job leaves the UI thread as soon as the user
// has chosen, so reading, decoding and encoding never hold up the window.
#include "modules/image_picker/tav_image_picker.h"

#include <algorithm>
#include <array>
#include <vector>
#include <cstdint>
#include <string_view>

#include "modules/image_picker/encode_picked_image.h"
#include "platform/core/async.h"
#include "platform/imaging/bitmap_decoder.h"
#include "platform/pickers/file_open_picker.h"
#include "platform/pickers/window_interop.h"
#include "platform/react/page_files.h"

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

// The chooser both pick calls show: pictures only, over the app's window.
FileOpenPicker ImagePicker(ReactContext const& context) {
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
  return picker;
}

// Owns its context reference, maxEdge and its copy of the promise, and
// settles the promise exactly once: null when the user chose nothing, the
// image record, or the platform's message of whatever failed.
platform::fire_and_forget PickImageAsync(ReactContext context, double maxEdge,
                                         ReactPromise<JSValue> promise) noexcept {
  try {
    FileOpenPicker picker = ImagePicker(context);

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

double NumberOption(JSValue const& options, char const* name, double fallback) {
  JSValue::Object const* object = options.TryGetObject();
  if (!object) return fallback;
  auto found = object->find(name);
  if (found == object->end()) return fallback;
  if (double const* value = found->second.TryGetDouble()) return *value;
  if (std::int64_t const* value = found->second.TryGetInt64()) return static_cast<double>(*value);
  return fallback;
}

bool BooleanOption(JSValue const& options, char const* name) {
  JSValue::Object const* object = options.TryGetObject();
  if (!object) return false;
  auto found = object->find(name);
  bool const* value = found == object->end() ? nullptr : found->second.TryGetBoolean();
  return value && *value;
}

platform::fire_and_forget PickImagesAsync(ReactContext context, JSValue options,
                                          ReactPromise<JSValue> promise) noexcept {
  try {
    bool const multiple = BooleanOption(options, "multiple");
    double const limit = NumberOption(options, "limit", 0);
    double const maxWidth = NumberOption(options, "maxWidth", 0);
    double const maxHeight = NumberOption(options, "maxHeight", 0);
    double quality = NumberOption(options, "quality", 1);
    if (!(quality >= 0)) quality = 1;  // NaN too
    quality = std::min(quality, 1.0);
    bool const base64 = BooleanOption(options, "base64");

    FileOpenPicker picker = ImagePicker(context);

    platform::imaging::BitmapDecoder::PrepareInBackground();
    std::vector<platform::storage::StorageFilePtr> files;
    if (multiple) {
      files = co_await picker.PickMultipleFilesAsync();
    } else if (platform::storage::StorageFilePtr file = co_await picker.PickSingleFileAsync()) {
      files.push_back(std::move(file));
    }
    if (limit >= 1 && files.size() > limit) files.resize(static_cast<std::size_t>(limit));
    if (files.empty()) {
      promise.Resolve(JSValue{});
      co_return;
    }
    platform::com_ptr<platform::react::IPageFiles> pageFiles = platform::react::PageFiles::From(context.Properties());
    if (!pageFiles) platform::ThrowStatus(platform::status::not_ready, "the window serves no files to the page");

    co_await platform::ResumeBackground();
    JSValue::Array assets;
    for (platform::storage::StorageFilePtr const& file : files) {
      PickedImage picked = co_await TranscodePickedImage(
          file,
          [maxWidth, maxHeight](std::uint32_t width, std::uint32_t height) {
            return ComputeTargetSizeInBox(width, height, maxWidth, maxHeight);
          },
          static_cast<float>(quality));
      JSValue::Object asset;
      asset["width"] = JSValue(picked.width);
      asset["height"] = JSValue(picked.height);
      asset["fileSize"] = JSValue(picked.bytes->Length());
      asset["type"] = JSValue(picked.type);
      if (base64) asset["base64"] = JSValue(Base64Of(picked.bytes));
      asset["uri"] = JSValue(pageFiles->Publish(std::move(picked.bytes), picked.type, picked.fileName));
      asset["fileName"] = JSValue(std::move(picked.fileName));
      assets.push_back(JSValue(std::move(asset)));
    }
    promise.Resolve(JSValue(std::move(assets)));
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

void TavImagePicker::pickImages(JSValue options, ReactPromise<JSValue> promise) noexcept {
  try {
    platform::react::ReactDispatcher dispatcher = context_.UIDispatcher();
    auto callback = platform::react::MakeDelegate<>([context = context_, options = std::move(options), promise] {
      PickImagesAsync(context, options, promise);
    });
    if (dispatcher) dispatcher.Post(callback);
  } catch (...) {
    platform::FailFastFromCurrentException();
  }
}

}  // namespace tavrone

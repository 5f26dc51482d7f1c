#include "modules/image_picker/encode_picked_image.h"

#include <cwctype>
#include <string>
#include <utility>

#include "modules/image_picker/compute_target_size.h"
#include "platform/core/text.h"
#include "platform/imaging/bitmap_decoder.h"
#include "platform/imaging/bitmap_encoder.h"
#include "platform/security/cryptographic_buffer.h"
#include "platform/storage/buffer.h"
#include "platform/storage/file_io.h"
#include "platform/storage/in_memory_random_access_stream.h"

namespace tavrone {
namespace {

using namespace platform::imaging;
using platform::storage::IBufferPtr;

constexpr double kOutputDpi = 96.0;
// What TavImagePicker's own "pick" encodes JPEG at.
constexpr float kJpegQuality = 0.85f;

std::u16string Lowered(std::u16string text) {
  for (char16_t& unit : text) unit = static_cast<char16_t>(std::towlower(unit));
  return text;
}

}  // namespace

std::string Base64Of(IBufferPtr const& buffer) {
  return platform::Utf16ToUtf8(platform::security::CryptographicBuffer::EncodeToBase64String(buffer));
}

platform::IAsyncOperation<PickedImage> TranscodePickedImage(platform::storage::StorageFilePtr file,
                                                           SizeRule sizeRule, float jpegQuality) {
  std::u16string const extension = Lowered(file->FileType());
  PickedImage picked;
  picked.fileName = platform::Utf16ToUtf8(file->Name());
  bool const gif = extension == u".gif";

  // A GIF is returned as it was read, so it is read once and measured from
  // those very bytes: a file rewritten in between cannot give a size that
  // does not match the bytes returned.
  IBufferPtr fileBytes;
  BitmapDecoderPtr decoder;
  if (gif) {
    fileBytes = co_await platform::storage::FileIO::ReadBufferAsync(file);
    auto copy = platform::make<platform::storage::InMemoryRandomAccessStream>();
    copy->Write({fileBytes->data(), fileBytes->Length()});
    copy->Seek(0);
    decoder = co_await BitmapDecoder::CreateAsync(copy);
  } else {
    platform::storage::IRandomAccessStreamPtr stream = co_await file->OpenReadAsync();
    decoder = co_await BitmapDecoder::CreateAsync(stream);
  }
  picked.orientedWidth = decoder->OrientedPixelWidth();
  picked.orientedHeight = decoder->OrientedPixelHeight();

  if (gif) {
    // The decoder only measured the first frame; the animation stays intact.
    decoder = nullptr;
    picked.bytes = std::move(fileBytes);
    picked.width = picked.orientedWidth;
    picked.height = picked.orientedHeight;
    picked.type = "image/gif";
    co_return picked;
  }

  TargetSize const target = sizeRule(picked.orientedWidth, picked.orientedHeight);
  bool const pngOutput = extension == u".png" || extension == u".webp";

  BitmapTransform transform;
  transform.ScaledWidth(target.width);
  transform.ScaledHeight(target.height);
  transform.InterpolationMode(BitmapInterpolationMode::Fant);
  // The transform's size is read in the stored axes, while the pixels come
  // back upright: a quarter-turned photo is scaled across.
  if (decoder->PixelWidth() != picked.orientedWidth) {
    transform.ScaledWidth(target.height);
    transform.ScaledHeight(target.width);
  }
  BitmapAlphaMode const alphaMode = pngOutput ? BitmapAlphaMode::Straight : BitmapAlphaMode::Ignore;

  PixelDataProviderPtr pixels =
      co_await decoder->GetPixelDataAsync(BitmapPixelFormat::Bgra8, alphaMode, transform,
                                          ExifOrientationMode::RespectExifOrientation,
                                          ColorManagementMode::ColorManageToSRgb);
  decoder = nullptr;

  auto output = platform::make<platform::storage::InMemoryRandomAccessStream>();
  BitmapEncoderPtr encoder;
  if (pngOutput) {
    encoder = co_await BitmapEncoder::CreateAsync(BitmapEncoder::PngEncoderId(), output);
  } else {
    BitmapPropertySet options;
    options.Insert(u"ImageQuality",
                   BitmapTypedValue(PropertyValue::CreateSingle(jpegQuality), PropertyType::Single));
    encoder = co_await BitmapEncoder::CreateAsync(BitmapEncoder::JpegEncoderId(), output, std::move(options));
  }

  encoder->SetPixelData(BitmapPixelFormat::Bgra8, alphaMode, target.width, target.height, kOutputDpi, kOutputDpi,
                        pixels->DetachPixelData());
  pixels = nullptr;
  co_await encoder->FlushAsync();
  encoder = nullptr;

  output->Seek(0);
  auto const length = static_cast<std::uint32_t>(output->Size());
  IBufferPtr buffer = platform::make<platform::storage::Buffer>(length);
  picked.bytes = co_await output->ReadAsync(buffer, buffer->Capacity(), platform::storage::InputStreamOptions::None);
  picked.width = target.width;
  picked.height = target.height;
  picked.type = pngOutput ? "image/png" : "image/jpeg";
  co_return picked;
}

platform::IAsyncOperation<JSValue> EncodePickedImage(platform::storage::StorageFilePtr file, double maxEdge) {
  PickedImage picked = co_await TranscodePickedImage(
      std::move(file),
      [maxEdge](std::uint32_t width, std::uint32_t height) { return ComputeTargetSize(width, height, maxEdge); },
      kJpegQuality);
  JSValue::Object record;
  record["width"] = JSValue(std::int64_t{picked.orientedWidth});
  record["height"] = JSValue(std::int64_t{picked.orientedHeight});
  record["fileName"] = JSValue(std::move(picked.fileName));
  record["base64"] = JSValue(Base64Of(picked.bytes));
  record["type"] = JSValue(std::move(picked.type));
  co_return JSValue(std::move(record));
}

}  // namespace tavrone

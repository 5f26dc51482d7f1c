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

constexpr float kJpegQuality = 0.85f;
constexpr double kOutputDpi = 96.0;

std::u16string Lowered(std::u16string text) {
  for (char16_t& unit : text) unit = static_cast<char16_t>(std::towlower(unit));
  return text;
}

std::string Base64Of(IBufferPtr const& buffer) {
  return platform::Utf16ToUtf8(platform::security::CryptographicBuffer::EncodeToBase64String(buffer));
}

}  // namespace

platform::IAsyncOperation<JSValue> EncodePickedImage(platform::storage::StorageFilePtr file, double maxEdge) {
  std::u16string const extension = Lowered(file->FileType());
  std::string fileName = platform::Utf16ToUtf8(file->Name());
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
  std::uint32_t const orientedWidth = decoder->OrientedPixelWidth();
  std::uint32_t const orientedHeight = decoder->OrientedPixelHeight();

  JSValue::Object record;
  record["width"] = JSValue(std::int64_t{orientedWidth});
  record["height"] = JSValue(std::int64_t{orientedHeight});
  record["fileName"] = JSValue(std::move(fileName));

  if (gif) {
    // The decoder only measured the first frame; the animation stays intact.
    decoder = nullptr;
    record["base64"] = JSValue(Base64Of(fileBytes));
    record["type"] = JSValue("image/gif");
    co_return JSValue(std::move(record));
  }

  TargetSize const target = ComputeTargetSize(orientedWidth, orientedHeight, maxEdge);
  bool const pngOutput = extension == u".png" || extension == u".webp";

  BitmapTransform transform;
  transform.ScaledWidth(target.width);
  transform.ScaledHeight(target.height);
  transform.InterpolationMode(BitmapInterpolationMode::Fant);
  // The transform's size is read in the stored axes, while the pixels come
  // back upright: a quarter-turned photo is scaled across.
  if (decoder->PixelWidth() != orientedWidth) {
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
                   BitmapTypedValue(PropertyValue::CreateSingle(kJpegQuality), PropertyType::Single));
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
  IBufferPtr encoded =
      co_await output->ReadAsync(buffer, buffer->Capacity(), platform::storage::InputStreamOptions::None);

  record["base64"] = JSValue(Base64Of(encoded));
  record["type"] = JSValue(pngOutput ? "image/png" : "image/jpeg");
  co_return JSValue(std::move(record));
}

}  // namespace tavrone

// The imaging library, Windows.Graphics.Imaging.so: the decoder and encoder
// classes on libvips, handed out through the library's one export.
//
// Decoding and encoding run on the worker pool, never on the caller's thread
// (which may be the UI thread); a task that awaits them continues in its own
// apartment as usual.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <string>

#include "platform/core/activation.h"
#include "platform/core/text.h"
#include "platform/imaging/bitmap_decoder.h"
#include "platform/imaging/bitmap_encoder.h"
#include "platform/imaging/image_encoding.h"
#include "platform/imaging/large_memory.h"
#include "platform/imaging/pick_stages.h"
#include "platform/imaging/source_image.h"
#include "platform/imaging/vips_runtime.h"
#include "platform/storage/buffer.h"

namespace platform::imaging {
namespace {

constexpr char16_t kImageQualityOption[] = u"ImageQuality";
// The quality the JPEG encoder uses when it is given none.
constexpr int kDefaultJpegQuality = 90;

// Runs the work on the worker pool as one libvips job.
template <class F>
auto RunImagingJob(F work) {
  return RunOnThreadPool([work = std::move(work)]() mutable {
    VipsJob job;
    return work();
  });
}

// Starts libvips and runs one tiny photo through the whole road of a pick
// (JPEG encode, sniffing, shrink-on-load, reduce, colour, PNG and JPEG
// encode), so that the first real pick finds every codec initialised and its
// code paged in.
void WarmCodecs() {
  EnsureVipsStarted();
  constexpr std::uint32_t kSide = 16;
  auto blank = [] {
    std::size_t size = std::size_t{kSide} * kSide * 4;
    auto* data = static_cast<std::uint8_t*>(g_malloc(size));
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    return ByteArray(data, size, g_free);
  };
  EncodeRequest jpeg;
  jpeg.format = EncodedFormat::Jpeg;
  jpeg.width = jpeg.height = kSide;
  auto encoded = std::make_shared<ByteArray>(EncodeImage(blank(), jpeg));
  EncodedBytes bytes{encoded, encoded->data(), encoded->size()};
  PixelRequest request;
  request.scaled_width = request.scaled_height = kSide / 2;
  ByteArray pixels = SourceImage::Open(bytes)->Pixels(request);
  EncodeRequest png;
  png.width = png.height = kSide / 2;
  (void)EncodeImage(std::move(pixels), png);
}

void CheckBgra8(BitmapPixelFormat format) {
  if (format != BitmapPixelFormat::Bgra8) {
    ThrowStatus(status::not_supported, "Only the Bgra8 pixel format is offered.");
  }
}

// A buffer for a whole file's bytes, in memory that is cheap to fill at once.
class FileBuffer final : public Implements<storage::IBuffer> {
 public:
  explicit FileBuffer(std::uint32_t capacity)
      : bytes_(static_cast<std::uint8_t*>(AllocateLarge(capacity))), capacity_(capacity) {
    if (!bytes_) throw std::bad_alloc();
  }
  ~FileBuffer() override { FreeLarge(bytes_); }

  std::uint32_t Capacity() const noexcept override { return capacity_; }
  std::uint32_t Length() const noexcept override { return length_; }
  void Length(std::uint32_t value) override {
    if (value > capacity_) ThrowStatus(status::invalid_argument);
    length_ = value;
  }
  std::uint8_t* data() noexcept override { return bytes_; }
  std::uint8_t const* data() const noexcept override { return bytes_; }

 private:
  std::uint8_t* bytes_;
  std::uint32_t capacity_;
  std::uint32_t length_ = 0;
};

class PixelDataProvider final : public Implements<IPixelDataProvider> {
 public:
  explicit PixelDataProvider(ByteArray pixels) : pixels_(std::move(pixels)) {}

  ByteArray DetachPixelData() override { return std::move(pixels_); }

 private:
  ByteArray pixels_;
};

class Decoder final : public Implements<IBitmapDecoder> {
 public:
  explicit Decoder(std::shared_ptr<SourceImage const> source) : source_(std::move(source)) {}

  std::uint32_t PixelWidth() override { return source_->PixelWidth(); }
  std::uint32_t PixelHeight() override { return source_->PixelHeight(); }
  std::uint32_t OrientedPixelWidth() override { return source_->OrientedPixelWidth(); }
  std::uint32_t OrientedPixelHeight() override { return source_->OrientedPixelHeight(); }

  IAsyncOperation<PixelDataProviderPtr> GetPixelDataAsync(BitmapPixelFormat format, BitmapAlphaMode alpha_mode,
                                                          BitmapTransform transform,
                                                          ExifOrientationMode orientation,
                                                          ColorManagementMode color) override {
    CheckBgra8(format);
    PixelRequest request;
    request.scaled_width = transform.ScaledWidth();
    request.scaled_height = transform.ScaledHeight();
    request.interpolation = transform.InterpolationMode();
    request.alpha_mode = alpha_mode;
    request.respect_orientation = orientation == ExifOrientationMode::RespectExifOrientation;
    request.convert_to_srgb = color == ColorManagementMode::ColorManageToSRgb;
    return RunImagingJob([source = source_, request] {
      PixelDataProviderPtr pixels = make<PixelDataProvider>(source->Pixels(request));
      MarkPickStage("pixels");
      return pixels;
    });
  }

 private:
  std::shared_ptr<SourceImage const> source_;
};

class DecoderFactory final : public Implements<IActivationFactory, IBitmapDecoderStatics> {
 public:
  hresult ActivateInstance(IInspectable** instance) noexcept override {
    // A decoder is only ever made from a stream.
    *instance = nullptr;
    return status::not_implemented;
  }

  IAsyncOperation<BitmapDecoderPtr> CreateAsync(storage::IRandomAccessStreamPtr stream) override {
    if (!stream) ThrowStatus(status::pointer, "No stream to decode.");
    std::uint64_t size = stream->Size();
    std::uint64_t position = stream->Position();
    std::uint64_t remaining = size > position ? size - position : 0;
    if (remaining > UINT32_MAX) ThrowStatus(status::not_supported, "The stream is too large to decode.");
    auto count = static_cast<std::uint32_t>(remaining);
    storage::IBufferPtr content =
        co_await stream->ReadAsync(make<FileBuffer>(count), count, storage::InputStreamOptions::None);
    MarkPickStage("read");
    co_return co_await DecodeAsync(std::move(content));
  }

  void Prepare() noexcept override {
    try {
      VipsJob job;
      WarmCodecs();
    } catch (...) {
      // The decode meets the same failure and reports it.
    }
  }

 private:
  // Kept out of the coroutine above: GCC 12 mishandles the lifetime of
  // brace-initialised temporaries inside coroutines.
  static IAsyncOperation<BitmapDecoderPtr> DecodeAsync(storage::IBufferPtr content) {
    EncodedBytes bytes;
    bytes.data = content->data();
    bytes.size = content->Length();
    bytes.owner = std::make_shared<storage::IBufferPtr>(std::move(content));
    return RunImagingJob([bytes] {
      std::shared_ptr<SourceImage const> source = SourceImage::Open(bytes);
      MarkPickStage("header");
      return BitmapDecoderPtr(make<Decoder>(std::move(source)));
    });
  }
};

EncodeRequest RequestFor(BitmapCodecId const& id, BitmapPropertySet const& options) {
  EncodeRequest request;
  if (id == BitmapEncoder::PngEncoderId()) {
    request.format = EncodedFormat::Png;
  } else if (id == BitmapEncoder::JpegEncoderId()) {
    request.format = EncodedFormat::Jpeg;
    request.quality = kDefaultJpegQuality;
  } else {
    ThrowStatus(imaging_status::unknown_format, "No encoder is installed for " + Utf16ToUtf8(id) + ".");
  }
  for (auto const& [key, value] : options.Values()) {
    if (request.format != EncodedFormat::Jpeg || key != kImageQualityOption) {
      ThrowStatus(status::not_supported, "The encoder has no option " + Utf16ToUtf8(key) + ".");
    }
    if (value.Type() != PropertyType::Single) {
      ThrowStatus(status::invalid_argument, "ImageQuality must be typed Single.");
    }
    float quality = value.Value().GetSingle();
    if (!(quality >= 0.0f && quality <= 1.0f)) {
      ThrowStatus(status::invalid_argument, "ImageQuality must be a Single from 0.0 to 1.0.");
    }
    request.quality = std::clamp(static_cast<int>(std::lround(quality * 100.0f)), 1, 100);
  }
  return request;
}

class Encoder final : public Implements<IBitmapEncoder> {
 public:
  Encoder(EncodeRequest request, storage::IRandomAccessStreamPtr stream)
      : request_(request), stream_(std::move(stream)) {}

  void SetPixelData(BitmapPixelFormat format, BitmapAlphaMode alpha_mode, std::uint32_t width,
                    std::uint32_t height, double dpi_x, double dpi_y, ByteArray pixels) override {
    CheckBgra8(format);
    request_.alpha_mode = alpha_mode;
    request_.width = width;
    request_.height = height;
    request_.dpi_x = dpi_x;
    request_.dpi_y = dpi_y;
    pixels_ = std::make_shared<ByteArray>(std::move(pixels));
  }

  IAsyncAction FlushAsync() override {
    if (!pixels_) ThrowStatus(status::illegal_method_call, "SetPixelData was not called before FlushAsync.");
    // The pixels go to the job and are freed there, as soon as they are
    // encoded.
    auto job = [pixels = std::move(pixels_), request = request_] {
      auto encoded = std::make_shared<ByteArray>(EncodeImage(std::move(*pixels), request));
      MarkPickStage("encoded");
      return encoded;
    };
    std::shared_ptr<ByteArray> encoded = co_await RunImagingJob(std::move(job));
    storage::IBufferPtr buffer = storage::Buffer::FromBytes({encoded->data(), encoded->size()});
    encoded.reset();
    co_await stream_->WriteAsync(std::move(buffer));
  }

 private:
  EncodeRequest request_;
  storage::IRandomAccessStreamPtr stream_;
  std::shared_ptr<ByteArray> pixels_;
};

class EncoderFactory final : public Implements<IActivationFactory, IBitmapEncoderStatics> {
 public:
  hresult ActivateInstance(IInspectable** instance) noexcept override {
    // An encoder is only ever made for a stream.
    *instance = nullptr;
    return status::not_implemented;
  }

  IAsyncOperation<BitmapEncoderPtr> CreateAsync(BitmapCodecId encoder_id, storage::IRandomAccessStreamPtr stream,
                                                BitmapPropertySet options) override {
    if (!stream) ThrowStatus(status::pointer, "No stream to encode into.");
    co_return BitmapEncoderPtr(make<Encoder>(RequestFor(encoder_id, options), std::move(stream)));
  }
};

}  // namespace
}  // namespace platform::imaging

extern "C" __attribute__((visibility("default"))) platform::hresult DllGetActivationFactory(
    char16_t const* class_name, platform::IActivationFactory** factory) {
  using namespace platform;
  using namespace platform::imaging;
  *factory = nullptr;
  try {
    std::u16string_view name(class_name);
    if (name == BitmapDecoder::kClassName) {
      *factory = make<DecoderFactory>().detach();
    } else if (name == BitmapEncoder::kClassName) {
      *factory = make<EncoderFactory>().detach();
    } else {
      return status::class_not_registered;
    }
    return status::ok;
  } catch (...) {
    return StatusFromCurrentException();
  }
}

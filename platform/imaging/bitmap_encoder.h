// The image encoders: PNG and JPEG, writing one new image into a stream. No
// metadata of any source is written; the resolution recorded is the one
// given to SetPixelData.
//
// Like the decoders, they live in the imaging library and are loaded by
// class name on first use.
//
// Implemented in imaging_library.cpp (the imaging library) and
// imaging_classes.cpp (the static side, in the platform library).
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/async.h"
#include "platform/core/com_ptr.h"
#include "platform/imaging/bitmap_types.h"
#include "platform/storage/streams.h"

namespace platform::imaging {

// Names an encoder.
using BitmapCodecId = std::u16string;

struct IBitmapEncoder : virtual IInspectable {
  // The one frame to encode. The encoder takes the pixels over (no copy);
  // they are freed once the image is written.
  virtual void SetPixelData(BitmapPixelFormat format, BitmapAlphaMode alpha_mode, std::uint32_t width,
                            std::uint32_t height, double dpi_x, double dpi_y, ByteArray pixels) = 0;
  // Encodes the frame and writes the image at the stream's position.
  virtual IAsyncAction FlushAsync() = 0;
};

using BitmapEncoderPtr = com_ptr<IBitmapEncoder>;

struct IBitmapEncoderStatics : virtual IInspectable {
  virtual IAsyncOperation<BitmapEncoderPtr> CreateAsync(BitmapCodecId encoder_id,
                                                        storage::IRandomAccessStreamPtr stream,
                                                        BitmapPropertySet options) = 0;
};

class BitmapEncoder {
 public:
  static constexpr char16_t kClassName[] = u"Windows.Graphics.Imaging.BitmapEncoder";

  static BitmapCodecId PngEncoderId() { return u"image/png"; }
  static BitmapCodecId JpegEncoderId() { return u"image/jpeg"; }

  // An encoder of that kind writing into the stream. The JPEG encoder takes
  // the option "ImageQuality", a Single from 0.0 to 1.0; an option an encoder
  // does not know fails the call.
  static IAsyncOperation<BitmapEncoderPtr> CreateAsync(BitmapCodecId encoder_id,
                                                       storage::IRandomAccessStreamPtr stream);
  static IAsyncOperation<BitmapEncoderPtr> CreateAsync(BitmapCodecId encoder_id,
                                                       storage::IRandomAccessStreamPtr stream,
                                                       BitmapPropertySet options);
};

}  // namespace platform::imaging

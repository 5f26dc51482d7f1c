// The image decoder: finds the format from the content of a stream, reports
// the first frame's stored and displayed size, and delivers its pixels
// scaled, turned upright and converted as asked.
//
// The decoders live in the imaging library (Windows.Graphics.Imaging.so),
// which is loaded by class name on the first use; nothing here pulls an image
// codec into a process that never decodes.
//
// Implemented in imaging_library.cpp (the imaging library) and
// imaging_classes.cpp (the static side, in the platform library).
#pragma once

#include <cstdint>

#include "platform/core/async.h"
#include "platform/core/com_ptr.h"
#include "platform/imaging/bitmap_types.h"
#include "platform/storage/streams.h"

namespace platform::imaging {

struct IPixelDataProvider : virtual IInspectable {
  // The pixels, now owned by the caller; later calls answer an empty array.
  virtual ByteArray DetachPixelData() = 0;
};

using PixelDataProviderPtr = com_ptr<IPixelDataProvider>;

struct IBitmapDecoder : virtual IInspectable {
  // The first frame as stored.
  virtual std::uint32_t PixelWidth() = 0;
  virtual std::uint32_t PixelHeight() = 0;
  // The first frame as displayed, after its orientation metadata.
  virtual std::uint32_t OrientedPixelWidth() = 0;
  virtual std::uint32_t OrientedPixelHeight() = 0;

  // The first frame's pixels: scaled by the transform (its size read in the
  // stored axes), then turned upright when the orientation is respected,
  // then converted. Bgra8 is the one format offered; rows top to bottom, no
  // gaps.
  virtual IAsyncOperation<PixelDataProviderPtr> GetPixelDataAsync(BitmapPixelFormat format,
                                                                  BitmapAlphaMode alpha_mode,
                                                                  BitmapTransform transform,
                                                                  ExifOrientationMode orientation,
                                                                  ColorManagementMode color) = 0;
};

using BitmapDecoderPtr = com_ptr<IBitmapDecoder>;

// What the decoder class offers without an instance; its factory implements
// it.
struct IBitmapDecoderStatics : virtual IInspectable {
  virtual IAsyncOperation<BitmapDecoderPtr> CreateAsync(storage::IRandomAccessStreamPtr stream) = 0;
  // Starts the codecs, on the calling thread; later calls return at once.
  // Failures are kept for the first decode to report.
  virtual void Prepare() noexcept = 0;
};

class BitmapDecoder {
 public:
  static constexpr char16_t kClassName[] = u"Windows.Graphics.Imaging.BitmapDecoder";

  // A decoder for whatever image the stream holds from its current position;
  // fails when no decoder recognises the content. The stream is read whole
  // before the operation completes and is not used afterwards.
  static IAsyncOperation<BitmapDecoderPtr> CreateAsync(storage::IRandomAccessStreamPtr stream);

  // Loads the imaging library and starts its codecs on the worker pool, and
  // returns at once. Loading and starting them takes longer than the decode
  // of a photo itself, so whoever knows that a decode is likely soon (a
  // picker is open) calls this first; a process that never decodes never
  // loads them. A failure here is not reported: the decode meets it again.
  static void PrepareInBackground() noexcept;
};

}  // namespace platform::imaging

// The static side of the imaging classes, in the platform library: each call
// finds the class's factory by name, which loads the imaging library the
// first time.
#include "platform/core/activation.h"
#include "platform/core/thread_pool.h"
#include "platform/imaging/bitmap_decoder.h"
#include "platform/imaging/bitmap_encoder.h"

namespace platform::imaging {

IAsyncOperation<BitmapDecoderPtr> BitmapDecoder::CreateAsync(storage::IRandomAccessStreamPtr stream) {
  return GetActivationFactory(kClassName).as<IBitmapDecoderStatics>()->CreateAsync(std::move(stream));
}

void BitmapDecoder::PrepareInBackground() noexcept {
  try {
    // A refused submission only means the decode will do the work itself.
    (void)TrySubmitThreadpoolCallback([] {
      try {
        GetActivationFactory(kClassName).as<IBitmapDecoderStatics>()->Prepare();
      } catch (...) {
        // The decode that follows reports the same failure with its own call.
      }
    });
  } catch (...) {
  }
}

IAsyncOperation<BitmapEncoderPtr> BitmapEncoder::CreateAsync(BitmapCodecId encoder_id,
                                                             storage::IRandomAccessStreamPtr stream) {
  return CreateAsync(std::move(encoder_id), std::move(stream), BitmapPropertySet());
}

IAsyncOperation<BitmapEncoderPtr> BitmapEncoder::CreateAsync(BitmapCodecId encoder_id,
                                                             storage::IRandomAccessStreamPtr stream,
                                                             BitmapPropertySet options) {
  return GetActivationFactory(kClassName)
      .as<IBitmapEncoderStatics>()
      ->CreateAsync(std::move(encoder_id), std::move(stream), std::move(options));
}

}  // namespace platform::imaging

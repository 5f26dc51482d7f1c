// Turns the file the user picked into the image record the script receives:
// its name, its size as displayed, a media type and the image's bytes as
// Base64 text.
//
// A ".gif" comes back byte for byte. Anything else is decoded by its content
// (the extension never decides the decoder), turned upright, brought to sRGB,
// scaled down to the limit and encoded anew: PNG with its transparency for
// ".png" and ".webp", JPEG at quality 0.85 for every other extension.
//
// Implemented in encode_picked_image.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "modules/image_picker/compute_target_size.h"
#include "modules/registry/js_value.h"
#include "platform/core/async.h"
#include "platform/storage/buffer.h"
#include "platform/storage/storage_file.h"

namespace tavrone {

// The picked file as it leaves the transcoder.
struct PickedImage {
  platform::storage::IBufferPtr bytes;  // the encoded image (a GIF's own bytes)
  std::uint32_t width = 0;              // of the encoded image
  std::uint32_t height = 0;
  std::uint32_t orientedWidth = 0;  // of the source, as displayed
  std::uint32_t orientedHeight = 0;
  std::string fileName;  // the source's, letter case and extension kept
  std::string type;      // image/gif, image/png or image/jpeg
};

// The size to encode at, from the source's displayed size.
using SizeRule = std::function<TargetSize(std::uint32_t orientedWidth, std::uint32_t orientedHeight)>;

// The steps above, with the size and the JPEG quality (0.0 to 1.0) the
// caller asks for. Continues on worker threads after each wait.
platform::IAsyncOperation<PickedImage> TranscodePickedImage(platform::storage::StorageFilePtr file,
                                                           SizeRule sizeRule, float jpegQuality);

// Standard Base64, padded, of the bytes.
std::string Base64Of(platform::storage::IBufferPtr const& buffer);

// Completes with the record {"width", "height", "fileName", "base64",
// "type"}; "width" and "height" are the source's displayed size, not the
// size of the encoded image. A failing platform operation ends it with the
// platform error. Continues on worker threads after each wait.
platform::IAsyncOperation<JSValue> EncodePickedImage(platform::storage::StorageFilePtr file, double maxEdge);

}  // namespace tavrone

// Turns the file the user picked into the image record the script receives:
// its name, its size as displayed, a media type and the image's bytes as
// Base64 text.
//
// A ".gif" comes back byte for byte. Anything else is decoded by its content
// (the extension never decides the decoder), turned upright, brought to sRGB,
// scaled down to the limit and encoded anew: PNG with its transparency for
// ".png" and ".webp", JPEG at quality 0.85 for every other extension.
#pragma once

#include "modules/registry/js_value.h"
#include "platform/core/async.h"
#include "platform/storage/storage_file.h"

namespace tavrone {

// Completes with the record {"width", "height", "fileName", "base64",
// "type"}; "width" and "height" are the source's displayed size, not the
// size of the encoded image. A failing platform operation ends it with the
// platform error. Continues on worker threads after each wait.
platform::IAsyncOperation<JSValue> EncodePickedImage(platform::storage::StorageFilePtr file, double maxEdge);

}  // namespace tavrone

#include "modules/image_picker/tav_image_picker.h"

namespace tavrone {

void TavImagePicker::Initialize(ReactContext const& context) noexcept { context_ = context; }

void TavImagePicker::pick(double /*maxEdge*/, ReactPromise<JSValue> promise) noexcept {
  promise.Reject("not available in this build");
}

}  // namespace tavrone

// TavImagePicker: lets the script ask the user for one image file.
//
// Implemented in tav_image_picker.cpp.
#pragma once

#include "modules/registry/module_provider.h"

namespace tavrone {

class TavImagePicker {
 public:
  static constexpr char16_t kModuleName[] = u"TavImagePicker";
  static constexpr char16_t kEventEmitterName[] = u"RCTDeviceEventEmitter";

  template <class Members>
  static void DeclareMembers(Members& members) {
    members.Method(u"pick", &TavImagePicker::pick);
    members.Method(u"pickImages", &TavImagePicker::pickImages);
    members.Initializer(&TavImagePicker::Initialize);
  }

  void Initialize(ReactContext const& context) noexcept;
  void pick(double maxEdge, ReactPromise<JSValue> promise) noexcept;
  // What the image picker packages ask: one image or several, fitted to a
  // box, at a JPEG quality, each handed to the page as an address of the
  // app's origin (its bytes never cross the bridge as text unless the
  // options ask for Base64). Options, each optional:
  //   multiple (bool), limit (most files kept, 0 for any), maxWidth and
  //   maxHeight (0 for free), quality (0 to 1, JPEG; 1 when missing),
  //   base64 (bool).
  // Resolves with null when the user chose nothing, else an array of
  // {uri, width, height, fileName, type, fileSize, base64?}, in the order
  // the chooser gave the files; width and height are the encoded image's.
  void pickImages(JSValue options, ReactPromise<JSValue> promise) noexcept;

 private:
  ReactContext context_;
};

}  // namespace tavrone

#include "platform/pickers/window_interop.h"

#include "platform/core/activation.h"
#include "platform/pickers/file_open_picker.h"

namespace platform {

HWND GetActiveWindow() noexcept {
  try {
    com_ptr<IActivationFactory> factory =
        GetActivationFactory(pickers::kFileOpenPickerClassName);
    if (auto source = factory.try_as<IActiveWindowSource>()) return source->ActiveWindow();
  } catch (...) {
    // No toolkit to ask: the thread has no window.
  }
  return nullptr;
}

}  // namespace platform

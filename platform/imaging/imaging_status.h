// Statuses of the imaging components, in the platform's facility for them.
#pragma once

#include "platform/core/platform_error.h"

namespace platform::imaging::imaging_status {

// No decoder recognises the content.
constexpr hresult unknown_format = static_cast<hresult>(0x88982F50);
// The content is damaged, truncated or declares an unreasonable size.
constexpr hresult bad_image = static_cast<hresult>(0x88982F60);

}  // namespace platform::imaging::imaging_status

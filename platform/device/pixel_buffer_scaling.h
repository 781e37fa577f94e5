// Fitting one '420v' picture into a buffer of another size. Any thread.
#pragma once

#include "platform/device/pixel_buffer.h"

namespace platform::device {

// The middle of `src` cut to dst's aspect ratio, scaled (filtered) into
// `dst`, a '420v' buffer not yet shared. False, leaving dst unspecified, for
// buffers of another format or of odd sizes.
bool scaleNV12ToFill(PixelBuffer& src, PixelBuffer& dst);

}  // namespace platform::device

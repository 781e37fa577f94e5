/*
 * Builds the capture layer's errors: the description and failure reason go into the error's info
 * under the localized keys, in kCaptureErrorDomain.
 */
#include "platform/device/frame_source.h"

namespace platform::device {

base::Error captureError(CaptureErrorCode code, const std::string& description, const std::string& reason) {
  base::Dictionary info;
  info.set(base::Error::LocalizedDescriptionKey, description);
  info.set(base::Error::LocalizedFailureReasonKey, reason);
  return base::Error(kCaptureErrorDomain, code, std::move(info));
}

}  // namespace platform::device

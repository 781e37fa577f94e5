#pragma once

// The interface of progress listeners (progress bars, the network queue).
// Every operation is optional; a request calls them on the main thread only.

#include <cstdint>

#include "platform/base/object.h"

namespace courier::http {

class NKHTTPRequest;

class NKProgressDelegate : public virtual platform::base::Object {
 public:
  ~NKProgressDelegate() override = default;

  // Fraction 0 to 1.
  virtual void setProgress(float /*progress*/) {}
  virtual bool respondsToSetProgress() const { return false; }
  virtual void requestDidReceiveBytes(NKHTTPRequest& /*request*/, std::int64_t /*bytes*/) {}
  virtual void requestDidSendBytes(NKHTTPRequest& /*request*/, std::int64_t /*bytes*/) {}
  virtual void requestIncrementDownloadSizeBy(NKHTTPRequest& /*request*/, std::int64_t /*newLength*/) {}
  virtual void requestIncrementUploadSizeBy(NKHTTPRequest& /*request*/, std::int64_t /*newLength*/) {}
};

}  // namespace courier::http

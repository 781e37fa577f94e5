// What a reader view tells its delegate, always on the main thread.
#pragma once

#include <memory>
#include <optional>

#include "platform/base/error.h"
#include "reader/bc_frame_image.h"
#include "reader/bc_symbol_set.h"

namespace courier::reader {

class BCReaderView;

class BCReaderViewDelegate {
 public:
  virtual ~BCReaderViewDelegate() = default;
  // New symbols were read from the frame `image`.
  virtual void readerViewDidReadSymbols(BCReaderView& view, const std::shared_ptr<BCSymbolSet>& symbols,
                                        const std::shared_ptr<BCFrameImage>& image) = 0;
  // Optional: the capture session has started running.
  virtual void readerViewDidStart(BCReaderView& /*view*/) {}
  // Optional: the session stopped or was interrupted (no error), or failed
  // or could not start (the error: no camera, camera busy, device failure).
  virtual void readerViewDidStopWithError(BCReaderView& /*view*/, const std::optional<platform::base::Error>& /*error*/) {}
};

}  // namespace courier::reader

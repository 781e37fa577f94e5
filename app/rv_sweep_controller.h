// RVSweepController ("扫一扫"): the camera preview of a barcode reader view
// under a darkened frame with a square scan window, a moving scan line and a
// torch button. Decoding is limited to the window; the first decoded text
// (a cabinet's id) opens the add-cabinet screen, unless a screen slides
// then. The reader runs whenever the screen shows. When the camera cannot
// start (none, busy, or it refuses the format) the scan window says so in
// place of the line, and comes back to life when the camera starts. Main
// thread only (the
// reader reports on the main thread; the line's timer runs on the main run
// loop).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/rv_basic_controller.h"
#include "platform/threads/timer.h"
#include "reader/bc_reader_view.h"

namespace platform::ui {
class Button;
class ImageView;
class Label;
}  // namespace platform::ui

namespace courier::app {

class RVSweepController;

// Told nothing by the scan screen; kept for screens that open it.
class RVSweepDelegate {
 public:
  virtual ~RVSweepDelegate() = default;
};

// The scan window's top edge and side margins in the reader view.
inline constexpr double kScanWindowTop = 40;
inline constexpr double kScanWindowSide = 50;

// The text a decode hands on. The decoder often reads the UTF-8 bytes of a
// code as Shift-JIS: when `text` converts to Shift-JIS and those bytes are
// UTF-8, they are the code's real text; otherwise `text` stands as decoded
// (so genuine Japanese or Chinese stays, and nothing is lost).
std::string rereadScannedText(const std::string& text);

class RVSweepController : public RVBasicController, public reader::BCReaderViewDelegate {
 public:
  void viewDidLoad() override;
  // Starts the reader and the line's timer, on every appearance.
  void initAll() override;
  void uninitAll() override;
  void onBackPrev() override;
  // Says the camera's message, when one shows, once the screen is in place.
  void viewDidAppear(bool animated) override;

  void setScanView();
  platform::graphics::Rect getScanCrop(const platform::graphics::Rect& rect,
                                       const platform::graphics::Rect& readerViewBounds) const;
  void createTimer();
  void stopTimer();
  void moveUpAndDownLine();
  void openLight();

  void readerViewDidReadSymbols(reader::BCReaderView& view, const std::shared_ptr<reader::BCSymbolSet>& symbols,
                                const std::shared_ptr<reader::BCFrameImage>& image) override;
  void readerViewDidStart(reader::BCReaderView& view) override;
  void readerViewDidStopWithError(reader::BCReaderView& view,
                                  const std::optional<platform::base::Error>& error) override;

  RVSweepDelegate* delegate() const { return delegate_; }
  void setDelegate(RVSweepDelegate* delegate) { delegate_ = delegate; }

  const std::shared_ptr<reader::BCReaderView>& zReaderView() const { return zReaderView_; }
  const std::shared_ptr<platform::ui::View>& scanView() const { return scanView_; }
  const std::shared_ptr<platform::ui::ImageView>& lineView() const { return lineView_; }
  const std::shared_ptr<platform::ui::Button>& openButton() const { return openButton_; }
  // The scan window's word when the camera cannot start; hidden otherwise.
  const std::shared_ptr<platform::ui::Label>& cameraMessage() const { return cameraMessage_; }
  // The torch's word to a screen reader while no camera runs.
  static constexpr const char* kNoCameraForTorch = "相机未运行，无法打开闪光灯";
  const std::shared_ptr<platform::threads::Timer>& scanTimer() const { return scanTimer_; }
  const std::optional<std::string>& resultStr() const { return resultStr_; }

 private:
  std::shared_ptr<platform::ui::ImageView> lineView_;
  std::shared_ptr<reader::BCReaderView> zReaderView_;
  std::shared_ptr<platform::ui::View> scanView_;
  std::shared_ptr<platform::ui::Button> openButton_;
  std::shared_ptr<platform::ui::Label> cameraMessage_;
  std::shared_ptr<platform::threads::Timer> scanTimer_;
  std::optional<std::string> resultStr_;
  RVSweepDelegate* delegate_ = nullptr;
};

}  // namespace courier::app

#include "app/rv_sweep_controller.h"

#include "app/rv_add_cabinet.h"
#include "app/rv_screen_kit.h"
#include "app/rv_system_version.h"
#include "platform/base/encoding.h"
#include "platform/base/strings.h"
#include "platform/device/frame_source.h"
#include "platform/graphics/font.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/controllers/navigation_bar.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/layers/layer.h"
#include "platform/ui/views/accessibility.h"
#include "platform/ui/views/screen.h"
#include "reader/bc_image_scanner.h"
#include "reader/bc_symbol.h"
#include "reader/bc_symbol_set.h"

namespace courier::app {

namespace g = platform::graphics;
namespace ui = platform::ui;
namespace base = platform::base;
namespace threads = platform::threads;

namespace {

constexpr const char* kTorchOnTitle = "打开闪光灯";
constexpr const char* kTorchOffTitle = "关闭闪光灯";
constexpr const char* kNoCameraText = "未检测到相机，无法扫描";
constexpr const char* kCameraBusyText = "相机正被其他程序使用，无法扫描";
constexpr const char* kCameraFailedText = "相机无法启动，无法扫描";

const char* cameraMessageFor(const platform::base::Error& error) {
  switch (error.code()) {
    case platform::device::kCaptureErrorDeviceNotAvailable:
    case platform::device::kCaptureErrorNoInput:
      return kNoCameraText;
    case platform::device::kCaptureErrorDeviceBusy:
      return kCameraBusyText;
    default:
      return kCameraFailedText;
  }
}

std::shared_ptr<ui::View> blackMask(const g::Rect& frame) {
  auto mask = ui::View::create<ui::View>(frame);
  mask->setBackgroundColor(g::Color{0, 0, 0, 0.2});
  return mask;
}

double statusStrip() { return rvSystemVersion() >= 7.0 ? 20 : 0; }

}  // namespace

std::string rereadScannedText(const std::string& text) {
  auto bytes = base::encodeText(text, base::Encoding::ShiftJIS);
  if (!bytes) return text;
  const std::string_view raw(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // Bytes that are no UTF-8 mean the Shift-JIS reading was the right one.
  return base::isValidUtf8(raw) ? std::string(raw) : text;
}

void RVSweepController::viewDidLoad() {
  RVBasicController::viewDidLoad();
  createNavWithTitle("扫一扫", backButtonOnly(*this));
  zReaderView_ = reader::BCReaderView::create();
  const g::Rect viewFrame = view()->frame();
  zReaderView_->setFrame({{0, bottomOf(navView())},
                          {viewFrame.size.width, viewFrame.size.height - navView()->frame().size.height - statusStrip()}});
  view()->addSubview(zReaderView_);
  zReaderView_->setReaderDelegate(std::dynamic_pointer_cast<reader::BCReaderViewDelegate>(sharedController()));
  zReaderView_->setTorchMode(0);
  zReaderView_->setAllowsPinchZoom(false);
  zReaderView_->setTracksSymbols(false);
  setScanView();
  zReaderView_->addSubview(scanView_);
  zReaderView_->scanner()->setSymbology(reader::kBCSymbologyInterleaved2of5, reader::kBCConfigEnable, 0);
}

void RVSweepController::initAll() {
  // Every appearance, not only the first: the add-cabinet screen's cover
  // stopped the reader, and the screen shows again when it goes.
  if (!scanTimer_) createTimer();
  zReaderView_->start();
}

void RVSweepController::setScanView() {
  const g::Size screen = ui::Screen::mainScreen().bounds().size;
  const double w = screen.width;
  const double side = w - 2 * kScanWindowSide;
  scanView_ = View::create<View>(
      {{0, 0}, {w, view()->frame().size.height - navView()->frame().size.height - statusStrip()}});
  scanView_->setBackgroundColor(g::kClearColor);
  scanView_->addSubview(blackMask({{0, 0}, {w, kScanWindowTop}}));
  scanView_->addSubview(blackMask({{0, kScanWindowTop}, {kScanWindowSide, side}}));
  auto window = View::create<ui::ImageView>({{kScanWindowSide, kScanWindowTop}, {side, side}});
  window->setBackgroundColor(g::kClearColor);
  scanView_->addSubview(window);
  zReaderView_->setScanCrop(getScanCrop(window->frame(), zReaderView_->frame()));
  const g::Size ws = window->frame().size;
  const struct {
    const char* name;
    g::Point origin;
  } corners[] = {{"corner_lt", {0, 0}},
                 {"corner_rt", {ws.width - 20, 0}},
                 {"corner_lb", {0, ws.height - 20}},
                 {"corner_rb", {ws.width - 20, ws.height - 20}}};
  for (const auto& c : corners) {
    window->addSubview(makeImageView({c.origin, {20, 20}}, c.name));
  }
  scanView_->addSubview(blackMask({{w - kScanWindowSide, kScanWindowTop}, {kScanWindowSide, side}}));
  auto bottomMask = blackMask({{0, w - 60}, {w, screen.height - w - 4}});
  scanView_->addSubview(bottomMask);
  auto hint = View::create<ui::Label>({{0, 10}, {w, 20}});
  hint->setBackgroundColor(g::kClearColor);
  hint->setNumberOfLines(1);
  hint->setFont(g::Font::systemFont(12));
  hint->setTextAlignment(g::TextAlignment::Center);
  hint->setTextColor(g::kWhiteColor);
  hint->setText("将二维码对准方框，即可自动扫描");
  bottomMask->addSubview(hint);
  auto band = View::create<View>({{0, bottomMask->frame().size.height - 100}, {w, 100}});
  band->setBackgroundColor(g::Color{0, 0, 0, 0.5});
  bottomMask->addSubview(band);
  openButton_ = makeThemeButton({{(band->frame().size.width - 120) / 2, bottomMask->frame().origin.y + 60}, {120, 40}},
                                kTorchOnTitle, 16);
  onTouchUp(*openButton_, std::static_pointer_cast<RVSweepController>(sharedController()), &RVSweepController::openLight);
  scanView_->addSubview(openButton_);
  lineView_ = makeImageView({{kScanWindowSide, kScanWindowTop}, {side, 4}}, "scan_line");
  scanView_->addSubview(lineView_);
  cameraMessage_ = View::create<ui::Label>({{kScanWindowSide + 10, kScanWindowTop}, {side - 20, side}});
  cameraMessage_->setBackgroundColor(g::kClearColor);
  cameraMessage_->setNumberOfLines(0);
  cameraMessage_->setFont(g::Font::systemFont(15));
  cameraMessage_->setTextAlignment(g::TextAlignment::Center);
  cameraMessage_->setTextColor(g::kWhiteColor);
  cameraMessage_->setHidden(true);
  scanView_->addSubview(cameraMessage_);
}

g::Rect RVSweepController::getScanCrop(const g::Rect& rect, const g::Rect& /*readerViewBounds*/) const {
  // The camera image's axes are the view's turned a quarter: x and y swap.
  const g::Size reader = zReaderView_->frame().size;
  return {{rect.origin.y / reader.height, rect.origin.x / reader.width},
          {rect.size.height / reader.height, rect.size.width / reader.width}};
}

void RVSweepController::createTimer() {
  std::weak_ptr<RVSweepController> weak = std::static_pointer_cast<RVSweepController>(sharedController());
  scanTimer_ = threads::Timer::scheduled(1.0, true, [weak](threads::Timer&) {
    if (auto self = weak.lock()) self->moveUpAndDownLine();
  });
}

void RVSweepController::stopTimer() {
  if (scanTimer_ && scanTimer_->isValid()) {
    scanTimer_->invalidate();
    scanTimer_.reset();
  }
}

void RVSweepController::moveUpAndDownLine() {
  const double w = ui::Screen::mainScreen().bounds().size.width;
  const double side = w - 2 * kScanWindowSide;
  const double y = lineView_->frame().origin.y;
  double target;
  if (y == kScanWindowTop + side) {
    target = kScanWindowTop;
  } else if (y == kScanWindowTop) {
    target = kScanWindowTop + side;
  } else {
    return;
  }
  auto line = lineView_;
  View::animate(1.0, [line, target, side] { line->setFrame({{kScanWindowSide, target}, {side, 4}}); });
}

void RVSweepController::openLight() {
  // No camera runs, so no light can come on: the button stays as it was
  // rather than offering to turn off a light that never lit.
  if (!cameraMessage_->isHidden()) {
    ui::accessibilityPostNotification(ui::AccessibilityNotification::Announcement,
                                      platform::base::Value(std::string(kNoCameraForTorch)));
    return;
  }
  if (zReaderView_->torchMode() != 0) {
    zReaderView_->setTorchMode(0);
    openButton_->setTitle(kTorchOnTitle, ui::kControlStateNormal);
  } else {
    zReaderView_->setTorchMode(1);
    openButton_->setTitle(kTorchOffTitle, ui::kControlStateNormal);
  }
}

void RVSweepController::uninitAll() {
  if (zReaderView_->torchMode() == 1) zReaderView_->setTorchMode(0);
  stopTimer();
  zReaderView_->stop();
}

void RVSweepController::onBackPrev() { dismissViewController(true); }

void RVSweepController::viewDidAppear(bool animated) {
  RVBasicController::viewDidAppear(animated);
  // After the screen's title and first element, which a screen reader
  // speaks as the screen arrives: said before, the message would be cut.
  if (!cameraMessage_->isHidden()) {
    ui::accessibilityPostNotification(ui::AccessibilityNotification::Announcement,
                                      platform::base::Value(cameraMessage_->text()));
  }
}

void RVSweepController::readerViewDidStart(reader::BCReaderView&) {
  cameraMessage_->setHidden(true);
  openButton_->setAccessibilityHint("");
  lineView_->setHidden(false);
}

void RVSweepController::readerViewDidStopWithError(reader::BCReaderView&,
                                                   const std::optional<platform::base::Error>& error) {
  // A plain stop or an interruption comes back by itself: only a camera that
  // cannot run is worth a word. A black window with a sweeping line would
  // pass for a scanner that works.
  if (!error) return;
  cameraMessage_->setText(cameraMessageFor(*error));
  cameraMessage_->setHidden(false);
  openButton_->setAccessibilityHint(kNoCameraForTorch);
  lineView_->setHidden(true);
  // Told as it comes, unless the screen is still arriving (told then once
  // it is in place).
  if (isViewVisible()) {
    ui::accessibilityPostNotification(ui::AccessibilityNotification::Announcement,
                                      platform::base::Value(cameraMessage_->text()));
  }
}

void RVSweepController::readerViewDidReadSymbols(reader::BCReaderView&,
                                                 const std::shared_ptr<reader::BCSymbolSet>& symbols,
                                                 const std::shared_ptr<reader::BCFrameImage>&) {
  if (!symbols) return;
  // One add-cabinet screen at a time, and none while a screen slides (this
  // one in or out, or another waiting to): a Back pressed meanwhile closes
  // this screen, not the one a decode would have put over it. The code read
  // is forgotten, so that the next frame that holds it reads it again once
  // everything is still.
  if (!isViewVisible() || presentedViewController() || ui::ViewController::isModalTransitionUnderway()) {
    zReaderView_->flushCache();
    return;
  }
  std::shared_ptr<reader::BCSymbol> first;
  for (const auto& symbol : *symbols) {
    first = symbol;
    break;
  }
  if (!first) return;
  resultStr_ = first->data() ? std::optional<std::string>(rereadScannedText(*first->data())) : std::nullopt;
  // An empty or unreadable text names no cabinet: keep scanning.
  if (!resultStr_ || resultStr_->empty()) return;
  auto add = ui::ViewController::create<RVAddCabinet>();
  add->setQrcodeStr(*resultStr_);
  presentViewController(add, true);
}

}  // namespace courier::app

/*
 * The base reader view builds the preview, overlay and tracking layers and the frame-rate badge,
 * and keeps zoom, crop, image size and preview transform; changes to these only call
 * setNeedsLayout, so they take effect at the next layout. The constructor stores the scanner, then
 * initWithFrame or initWithCoder calls initWithImageScanner, which subclasses extend. Pinch
 * gestures reach handlePinch, which animates the zoom and switches the scanner's densities when it
 * crosses 1.5. start and stop only flip started_ and the orientation notifications; a subclass
 * adds the camera.
 */
#include "reader/bc_reader_view.h"

#include <algorithm>

#include "platform/graphics/font.h"
#include "platform/ui/layers/transaction.h"
#include "platform/ui/views/view_coding.h"

namespace courier::reader {

namespace g = platform::graphics;
namespace ui = platform::ui;

// ZBAR_NONE addresses every symbology at once; handlePinch lowers both values to 2 once the zoom
// reaches 1.5.
void BCReaderView::setDefaultDensities(BCImageScanner& scanner) {
  scanner.setSymbology(ZBAR_NONE, ZBAR_CFG_X_DENSITY, 3);
  scanner.setSymbology(ZBAR_NONE, ZBAR_CFG_Y_DENSITY, 3);
}

BCReaderView::BCReaderView(std::shared_ptr<BCImageScanner> scanner) : initialScanner_(std::move(scanner)) {}

BCReaderView::~BCReaderView() {
  if (preview_) preview_->removeFromSuperlayer();
}

void BCReaderView::initWithFrame(const g::Rect& frame) {
  ui::View::initWithFrame(frame);
  setBackgroundColor(g::Color{0, 0, 0, 1});
  setContentMode(ui::ContentMode::ScaleAspectFill);
  setClipsToBounds(true);
  setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
  // A null scanner is replaced by a new one, but unlike initWithCoder this path sets no default
  // densities.
  if (!initialScanner_) initialScanner_ = std::make_shared<BCImageScanner>();
  initWithImageScanner(initialScanner_);
}

void BCReaderView::initWithCoder(const ui::ViewCoder& coder) {
  ui::View::initWithCoder(coder);
  initialScanner_ = std::make_shared<BCImageScanner>();
  initWithImageScanner(initialScanner_);
  // Densities are set after set-up, on the same shared scanner that a subclass's capture reader
  // was given there, so they still reach it.
  setDefaultDensities(*initialScanner_);
}

void BCReaderView::initWithImageScanner(std::shared_ptr<BCImageScanner>) {
  // The action holds the view only weakly, so the recogniser owned by the view does not keep it
  // alive, and a pinch arriving after destruction does nothing.
  std::weak_ptr<BCReaderView> weakSelf = std::static_pointer_cast<BCReaderView>(sharedView());
  pinch_ = ui::GestureRecognizer::withAction<ui::PinchGestureRecognizer>([weakSelf](ui::GestureRecognizer& r) {
    if (auto self = weakSelf.lock()) {
      self->handlePinch(r.state(), static_cast<ui::PinchGestureRecognizer&>(r).scale());
    }
  });
  addGestureRecognizer(pinch_);
}

void BCReaderView::initSubviews() {
  // A subclass's initSubviews sets preview_ before calling here, so a plain layer is made only
  // when none exists.
  if (!preview_) {
    preview_ = ui::Layer::layer();
    layer()->addSublayer(preview_);
  }
  overlay_ = ui::Layer::layer();
  preview_->addSublayer(overlay_);
  tracking_ = ui::Layer::layer();
  tracking_->setOpacity(0);
  tracking_->setBorderWidth(1);
  tracking_->setBorderColor(trackingColor_);
  overlay_->addSublayer(tracking_);

  fpsView_ = ui::View::create<ui::View>(g::Rect{{0, 0}, {80, 32}});
  fpsView_->setBackgroundColor(g::Color{0, 0, 0, 0.333});
  fpsView_->layer()->setCornerRadius(12);
  fpsView_->setHidden(true);
  addSubview(fpsView_);
  fpsLabel_ = ui::View::create<ui::Label>(g::Rect{{0, 0}, {80, 32}});
  fpsLabel_->setBackgroundColor(std::nullopt);
  fpsLabel_->setTextColor(g::Color{0.333, 0.666, 1.0, 1.0});
  fpsLabel_->setFont(g::Font::systemFont(18));
  fpsLabel_->setTextAlignment(g::TextAlignment::Right);
  fpsView_->addSubview(fpsLabel_);
  // With the defaults (zoom_ 1.25, maxZoom_ 2) this equals the current zoom, so setZoom returns
  // early and schedules no layout.
  setZoom(1.25);
}

void BCReaderView::start() {
  if (started_) return;
  // The crop reaches the capture reader at layout: a pending one is done
  // now, before the first frame is scanned.
  layoutIfNeeded();
  // Guarded by the early return, so a second start does not begin orientation notifications twice.
  started_ = true;
  resetTracking();
  if (fpsLabel_) fpsLabel_->setText("--- fps ");
  bcBeginGeneratingDeviceOrientationNotifications();
}

void BCReaderView::stop() {
  if (!started_) return;
  started_ = false;
  bcEndGeneratingDeviceOrientationNotifications();
}

void BCReaderView::setScanCrop(const g::Rect& crop) {
  // An unchanged crop causes no layout pass.
  if (crop == scanCrop_) return;
  scanCrop_ = crop;
  setNeedsLayout();
}

void BCReaderView::setTracksSymbols(bool tracks) {
  if (tracks == tracksSymbols_) return;
  tracksSymbols_ = tracks;
  resetTracking();
}

bool BCReaderView::allowsPinchZoom() const { return pinch_ && pinch_->isEnabled(); }

void BCReaderView::setAllowsPinchZoom(bool allows) {
  if (pinch_) pinch_->setEnabled(allows);
}

void BCReaderView::setTrackingColor(std::optional<g::Color> color) {
  if (!color) return;
  trackingColor_ = *color;
  if (tracking_) tracking_->setBorderColor(*color);
}

void BCReaderView::setShowsFPS(bool shows) {
  if (shows == showsFPS_) return;
  showsFPS_ = shows;
  if (fpsView_) fpsView_->setHidden(!shows);
}

void BCReaderView::setZoom(double zoom) {
  // std::clamp needs low ≤ high, so a maxZoom below 1 is raised to 1. With maxZoom 2, a zoom of 3
  // gives 2 and 0.5 gives 1; with maxZoom 0.5, any zoom gives 1.
  zoom = std::clamp(zoom, 1.0, std::max(1.0, maxZoom_));
  if (zoom == zoom_) return;
  zoom_ = zoom;
  setNeedsLayout();
}

void BCReaderView::setZoom(double zoom, bool animated) {
  // The forced layout runs inside the transaction, so its layer changes animate linearly over 0.1
  // when animated, or jump without implicit animations otherwise.
  ui::Transaction::begin();
  if (animated) {
    ui::Transaction::setAnimationDuration(0.1);
    ui::Transaction::setAnimationTimingFunction(ui::TimingFunction::linear());
  } else {
    ui::Transaction::setDisableActions(true);
  }
  setZoom(zoom);
  layoutIfNeeded();
  ui::Transaction::commit();
}

void BCReaderView::handlePinch(ui::GestureRecognizerState state, double scale) {
  // zoom0_ is the zoom when the gesture began, and each step multiplies it by the gesture's scale:
  // starting at 1.25 with scale 1.6 asks for 2.0.
  if (state == ui::GestureRecognizerState::Began) zoom0_ = zoom_;
  const double before = zoom_;
  const double z = zoom0_ * scale;
  setZoom(z, true);
  // Coarser scanning once zoomed in (the code looks bigger): compare the
  // zoom before and after this step, so that crossing 1.5 switches.
  if ((before < 1.5) != (zoom_ < 1.5)) {
    auto densityScanner = scanner();
    // The scanner's recursive lock is taken because the capture queue scans with this same
    // scanner.
    std::lock_guard lock(densityScanner->lock());
    // Going from 1.4 to 1.6 gives density 2; going back below 1.5 gives 3 again.
    const int density = zoom_ < 1.5 ? 3 : 2;
    densityScanner->setSymbology(ZBAR_NONE, ZBAR_CFG_X_DENSITY, density);
    densityScanner->setSymbology(ZBAR_NONE, ZBAR_CFG_Y_DENSITY, density);
  }
}

void BCReaderView::setPreviewTransform(const g::AffineTransform& transform) {
  previewTransform_ = transform;
  setNeedsLayout();
}

void BCReaderView::setImageSize(const g::Size& size) {
  imageSize_ = size;
  // preview_ is null before initSubviews; the size is still kept for later layout.
  if (preview_) preview_->setBounds({{0, 0}, size});
  setNeedsLayout();
}

void BCReaderView::willRotateToInterfaceOrientation(BCInterfaceOrientation orientation, double duration) {
  if (orientation == interfaceOrientation_) return;
  interfaceOrientation_ = orientation;
  // A repeated call with the same orientation returns early and keeps the earlier duration.
  animationDuration_ = duration;
}

}  // namespace courier::reader

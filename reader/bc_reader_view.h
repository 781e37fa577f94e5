// The view a screen places to scan barcodes with the camera: live preview,
// pinch zoom, a tracking box following the best symbol in view, an optional
// frame-rate badge, the torch, and results for its delegate on the main
// thread. This base holds layout, zoom, crop and tracking; create() makes
// the camera-backed BCReaderViewImpl (a subclass made with create<T>() is
// itself). Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/layers/layer.h"
#include "platform/ui/views/gesture_recognizer.h"
#include "platform/ui/views/pinch_gesture_recognizer.h"
#include "platform/ui/views/view.h"
#include "reader/bc_capture_reader.h"
#include "reader/bc_device_orientation.h"
#include "reader/bc_image_scanner.h"
#include "reader/bc_reader_view_delegate.h"

namespace courier::reader {

class BCReaderViewImpl;

class BCReaderView : public platform::ui::View {
 public:
  // The frame a reader view starts with.
  static constexpr platform::graphics::Rect kInitialFrame{{0, 0}, {320, 426}};

  // `init`: a T (BCReaderViewImpl unless asked otherwise) over a new scanner
  // whose x and y densities are 3 for every symbology.
  template <class T = BCReaderViewImpl>
  static std::shared_ptr<T> create() {
    auto scanner = std::make_shared<BCImageScanner>();
    auto view = createWithImageScanner<T>(scanner);
    setDefaultDensities(*scanner);
    return view;
  }
  // `initWithImageScanner:`.
  template <class T = BCReaderViewImpl>
  static std::shared_ptr<T> createWithImageScanner(std::shared_ptr<BCImageScanner> scanner) {
    return platform::ui::View::create<T>(kInitialFrame, std::move(scanner));
  }

  explicit BCReaderView(std::shared_ptr<BCImageScanner> scanner);
  ~BCReaderView() override;
  void initWithFrame(const platform::graphics::Rect& frame) override;
  // From a layout file: the view's record, then the reader's own set-up
  // over a new scanner with the default densities.
  void initWithCoder(const platform::ui::ViewCoder& coder) override;

  // --- Delegate and pipeline ---
  std::shared_ptr<BCReaderViewDelegate> readerDelegate() const { return readerDelegate_.lock(); }
  // Held weakly.
  void setReaderDelegate(std::weak_ptr<BCReaderViewDelegate> delegate) { readerDelegate_ = std::move(delegate); }
  const std::shared_ptr<BCCaptureReader>& captureReader() const { return captureReader_; }
  virtual std::shared_ptr<BCImageScanner> scanner() const { return initialScanner_; }

  // --- Running ---
  virtual void start();
  virtual void stop();
  bool isStarted() const { return started_; }
  bool isRunning() const { return running_; }
  bool isLocked() const { return locked_; }
  virtual void flushCache() {}

  // --- Crop and zoom ---
  platform::graphics::Rect scanCrop() const { return scanCrop_; }
  // Normalised 0..1 in image coordinates; a change lays out again.
  void setScanCrop(const platform::graphics::Rect& crop);
  platform::graphics::Rect effectiveCrop() const { return effectiveCrop_; }
  double zoom() const { return zoom_; }
  // Clamped to 1 .. maxZoom.
  void setZoom(double zoom);
  void setZoom(double zoom, bool animated);
  double maxZoom() const { return maxZoom_; }
  void setMaxZoom(double maxZoom) { maxZoom_ = maxZoom; }
  bool allowsPinchZoom() const;
  void setAllowsPinchZoom(bool allows);
  // The pinch gesture's step (the recogniser's state and scale).
  void handlePinch(platform::ui::GestureRecognizerState state, double scale);
  platform::graphics::AffineTransform previewTransform() const { return previewTransform_; }
  void setPreviewTransform(const platform::graphics::AffineTransform& transform);
  platform::graphics::Size imageSize() const { return imageSize_; }
  void setImageSize(const platform::graphics::Size& size);
  double imageScale() const { return imageScale_; }

  // --- Look ---
  bool tracksSymbols() const { return tracksSymbols_; }
  void setTracksSymbols(bool tracks);
  platform::graphics::Color trackingColor() const { return trackingColor_; }
  // Nullopt keeps the current colour.
  void setTrackingColor(std::optional<platform::graphics::Color> color);
  bool showsFPS() const { return showsFPS_; }
  virtual void setShowsFPS(bool shows);
  // Torch mode: 0 off, 1 on, 2 automatic.
  int torchMode() const { return torchMode_; }
  virtual void setTorchMode(int mode) { torchMode_ = mode; }
  // The host forwards its rotation here; without it the view lays out for
  // portrait.
  void willRotateToInterfaceOrientation(BCInterfaceOrientation orientation, double duration);
  BCInterfaceOrientation interfaceOrientation() const { return interfaceOrientation_; }

  // --- Parts (for hosts and tests) ---
  const std::shared_ptr<platform::ui::Layer>& preview() const { return preview_; }
  const std::shared_ptr<platform::ui::Layer>& overlay() const { return overlay_; }
  const std::shared_ptr<platform::ui::Layer>& tracking() const { return tracking_; }
  const std::shared_ptr<platform::ui::View>& fpsView() const { return fpsView_; }
  const std::shared_ptr<platform::ui::Label>& fpsLabel() const { return fpsLabel_; }

  void layoutSubviews() override;

 protected:
  static void setDefaultDensities(BCImageScanner& scanner);
  // Second-phase set-up after the frame (subclasses call the base first).
  virtual void initWithImageScanner(std::shared_ptr<BCImageScanner> scanner);
  // Sublayers and subviews; subclasses make their preview first.
  virtual void initSubviews();
  // Hands the effective crop on; nothing here.
  virtual void updateCrop() {}
  void resetTracking();
  void didTrackSymbols(const std::shared_ptr<BCSymbolSet>& symbols);
  void updateTracking(platform::ui::Layer& layer, const BCSymbol& symbol);

  std::weak_ptr<BCReaderViewDelegate> readerDelegate_;
  std::shared_ptr<BCImageScanner> initialScanner_;
  std::shared_ptr<BCCaptureReader> captureReader_;
  std::shared_ptr<platform::ui::Layer> preview_;
  std::shared_ptr<platform::ui::Layer> overlay_;
  std::shared_ptr<platform::ui::Layer> tracking_;
  std::shared_ptr<platform::ui::View> fpsView_;
  std::shared_ptr<platform::ui::Label> fpsLabel_;
  std::shared_ptr<platform::ui::PinchGestureRecognizer> pinch_;
  platform::graphics::Rect scanCrop_{{0, 0}, {1, 1}};
  platform::graphics::Rect effectiveCrop_{{0, 0}, {1, 1}};
  platform::graphics::AffineTransform previewTransform_{};
  double zoom_ = 1.25;
  double zoom0_ = 1.25;
  double maxZoom_ = 2.0;
  platform::graphics::Color trackingColor_{0, 1, 0, 1};
  bool tracksSymbols_ = true;
  bool showsFPS_ = false;
  int torchMode_ = 2;
  BCInterfaceOrientation interfaceOrientation_ = 1;
  double animationDuration_ = 0;
  double imageScale_ = 1.0;
  platform::graphics::Size imageSize_;
  bool started_ = false;
  bool running_ = false;
  bool locked_ = false;
};

}  // namespace courier::reader

#include "reader/bc_reader_view_impl.h"  // IWYU pragma: export (create()'s default class)

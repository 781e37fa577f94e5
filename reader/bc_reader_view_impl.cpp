/*
 * The camera-backed reader view. initWithImageScanner creates a capture session and observes its
 * start, stop, interruption and error notifications. It then attaches the default video device,
 * creates a BCCaptureReader on the scanner as the session's output and capture delegate, follows
 * the reader's image size, and finally builds the preview layer on the session. start and stop
 * pair the session's running with the reader's enabling. The notification handlers keep running_
 * and locked_ in step, lock the device for focus and torch (retrying while it is refused), and
 * tell the reader delegate. Decoded frames come back through the capture-delegate methods and go
 * to the reader delegate with an orientation-corrected picture.
 */
#include "reader/bc_reader_view_impl.h"

#include <cstdio>

#include "platform/base/log.h"
#include "platform/base/notification_center.h"
#include "platform/capture_ui/capture_video_preview_layer.h"
#include "platform/threads/dispatch_queue.h"
#include "platform/ui/views/view_coding.h"

namespace courier::reader {

namespace g = platform::graphics;
namespace device = platform::device;
using platform::base::Notification;
using platform::base::NotificationCenter;

namespace {

// Delay before another lockForConfiguration attempt after a refusal.
constexpr double kLockRetryDelay = 0.5;

// A layout file naming the reader view makes this class, as allocating the
// base does.
const bool readerViewLayoutClass = [] {
  platform::ui::registerViewClass(
      "BCReaderView", std::type_index(typeid(BCReaderViewImpl)),
      [](const platform::ui::ViewCoder& coder) -> std::shared_ptr<platform::ui::View> {
        return platform::ui::View::createWithCoder<BCReaderViewImpl>(coder, nullptr);
      });
  return true;
}();

// Interface orientation as a device orientation (the landscape values swap).
BCDeviceOrientation deviceOrientationFor(BCInterfaceOrientation orientation) {
  // 4 gives 3 and 3 gives 4; every other value passes through unchanged.
  if (orientation == 4) return 3;
  if (orientation == 3) return 4;
  return orientation;
}

g::ImageOrientation imageOrientationFor(BCDeviceOrientation orientation) {
  // Device orientation to the picture orientation a frame needs: 2 gives Left, 3 Up, 4 Down, and 1
  // or any other value Right.
  switch (orientation) {
    case 2:
      return g::ImageOrientation::Left;
    case 3:
      return g::ImageOrientation::Up;
    case 4:
      return g::ImageOrientation::Down;
    default:
      return g::ImageOrientation::Right;
  }
}

}  // namespace

BCReaderViewImpl::BCReaderViewImpl(std::shared_ptr<BCImageScanner> scanner) : BCReaderView(std::move(scanner)) {}

void BCReaderViewImpl::initWithImageScanner(std::shared_ptr<BCImageScanner> scanner) {
  BCReaderView::initWithImageScanner(scanner);
  session_ = device::CaptureSession::create();
  std::weak_ptr<BCReaderViewImpl> weakSelf = std::static_pointer_cast<BCReaderViewImpl>(sharedView());
  auto& center = NotificationCenter::defaultCenter();
  // Each observer is registered weakly against the view and filtered to this session, and handlers
  // run only while the view is still alive.
  const auto on = [&](const char* name, std::function<void(BCReaderViewImpl&, const Notification&)> handler) {
    center.addObserver(std::weak_ptr<const void>(weakSelf), name, session_.get(),
                       [weakSelf, handler](const Notification& note) {
                         if (auto self = weakSelf.lock()) handler(*self, note);
                       });
  };
  on(device::kCaptureSessionRuntimeErrorNotification, [](BCReaderViewImpl& self, const Notification& note) {
    std::optional<platform::base::Error> error;
    // When the note carries no error value, nullopt is passed on and onVideoError substitutes a
    // generic device failure.
    if (auto value = note.userInfo.get(device::kCaptureSessionErrorKey).objectAs<device::CaptureErrorValue>()) {
      error = value->error();
    }
    self.onVideoError(error);
  });
  on(device::kCaptureSessionDidStartRunningNotification, [](BCReaderViewImpl& self, const Notification&) { self.onVideoStart(); });
  on(device::kCaptureSessionDidStopRunningNotification, [](BCReaderViewImpl& self, const Notification&) { self.onVideoStop(); });
  // An interruption is handled as a stop, and its end as a start.
  on(device::kCaptureSessionWasInterruptedNotification, [](BCReaderViewImpl& self, const Notification&) { self.onVideoStop(); });
  on(device::kCaptureSessionInterruptionEndedNotification, [](BCReaderViewImpl& self, const Notification&) { self.onVideoStart(); });

  setDevice(device::CaptureDevice::defaultDeviceWithMediaType(device::MediaType::Video));
  // The capture reader is created after the device is attached; it shares the scanner passed in,
  // so density changes from pinching reach it.
  captureReader_ = BCCaptureReader::create(std::move(scanner));
  captureReader_->setCaptureDelegate(std::weak_ptr<BCCaptureDelegate>(std::static_pointer_cast<BCReaderViewImpl>(sharedView())));
  session_->addOutput(captureReader_->captureOutput());
  // An unsupported preset leaves the session's default preset in place.
  if (session_->canSetSessionPreset(device::kCaptureSessionPreset640x480)) {
    session_->setSessionPreset(device::kCaptureSessionPreset640x480);
  }
  // The returned observation id is kept so that the destructor can remove it.
  sizeObservation_ = captureReader_->observe(
      "size",
      [weakSelf](platform::base::Observable&, const platform::base::KeyValueChange&) {
        if (auto self = weakSelf.lock()) self->setImageSize(self->captureReader_->size());
      },
      weakSelf);
  // Runs last because the preview layer is built on session_, which must exist by now.
  initSubviews();
}

void BCReaderViewImpl::initSubviews() {
  // The preview fills the view's bounds, centred, and aspect-fill crops the video to that shape.
  auto preview = device::CaptureVideoPreviewLayer::layerWithSession(session_);
  preview->setBounds({{0, 0}, bounds().size});
  preview->setPosition(center());
  preview->setVideoGravity(device::VideoGravity::ResizeAspectFill);
  layer()->addSublayer(preview);
  preview_ = preview;
  BCReaderView::initSubviews();
}

BCReaderViewImpl::~BCReaderViewImpl() {
  cancelLockRetry();
  if (captureReader_) {
    if (sizeObservation_ != 0) captureReader_->removeObserver(sizeObservation_);
    if (fpsObservation_ != 0) captureReader_->removeObserver(fpsObservation_);
    // The delegate is cleared and the reader disabled, so no further frames reach a view being
    // destroyed.
    captureReader_->setCaptureDelegate({});
    captureReader_->setEnableReader(false);
  }
  if (session_) {
    // A held configuration lock is released before the session stops.
    if (locked_ && device_) device_->unlockForConfiguration();
    session_->stopRunning();
  }
}

void BCReaderViewImpl::start() {
  if (started_) return;
  BCReaderView::start();
  session_->startRunning();
  captureReader_->setEnableReader(true);
}

void BCReaderViewImpl::stop() {
  if (!started_) return;
  BCReaderView::stop();
  // The reader is disabled before the session stops, the reverse of start.
  captureReader_->setEnableReader(false);
  session_->stopRunning();
}

void BCReaderViewImpl::flushCache() { captureReader_->flushCache(); }

void BCReaderViewImpl::updateCrop() {
  BCReaderView::updateCrop();
  if (captureReader_) captureReader_->setScanCrop(effectiveCrop_);
}

std::shared_ptr<BCImageScanner> BCReaderViewImpl::scanner() const {
  // Before the capture reader exists, during set-up, the scanner given to the constructor is
  // returned.
  return captureReader_ ? captureReader_->scanner() : initialScanner_;
}

bool BCReaderViewImpl::enableCache() const { return captureReader_->enableCache(); }

void BCReaderViewImpl::setEnableCache(bool enable) { captureReader_->setEnableCache(enable); }

void BCReaderViewImpl::setDevice(std::shared_ptr<device::CaptureDevice> newDevice) {
  // No device gives no input; starting then reports that there is no camera.
  auto newInput = device::CaptureDeviceInput::create(newDevice);
  // The input swap is batched in one configuration so the session never sees both inputs.
  session_->beginConfiguration();
  if (input_) session_->removeInput(input_);
  if (newInput) session_->addInput(newInput);
  session_->commitConfiguration();
  device_ = std::move(newDevice);
  input_ = std::move(newInput);
}

void BCReaderViewImpl::setTorchMode(int mode) {
  BCReaderView::setTorchMode(mode);
  const auto torch = static_cast<device::TorchMode>(mode);
  // Only applied while running; otherwise the stored mode is applied by configureDevice at the
  // next successful lock.
  if (running_ && device_ && device_->isTorchModeSupported(torch)) device_->setTorchMode(torch);  // a refusal is ignored
}

void BCReaderViewImpl::setShowsFPS(bool shows) {
  if (shows == showsFPS_) return;
  BCReaderView::setShowsFPS(shows);
  if (shows) {
    std::weak_ptr<BCReaderViewImpl> weakSelf = std::static_pointer_cast<BCReaderViewImpl>(sharedView());
    // One observation exists per shown period; hiding removes it and resets the id to 0.
    fpsObservation_ = captureReader_->observe(
        "framesPerSecond",
        [weakSelf](platform::base::Observable&, const platform::base::KeyValueChange&) {
          auto self = weakSelf.lock();
          if (!self) return;
          char text[64];
          // For example 29.97 frames per second shows as "29.97fps ".
          std::snprintf(text, sizeof text, "%.2ffps ", self->captureReader_->framesPerSecond());
          self->fpsLabel_->setText(text);
        },
        weakSelf);
  } else if (fpsObservation_ != 0) {
    captureReader_->removeObserver(fpsObservation_);
    fpsObservation_ = 0;
  }
}

void BCReaderViewImpl::configureDevice() {
  if (!device_) return;
  // Reached only after lockForConfiguration succeeded; modes the device does not support are
  // skipped.
  if (device_->isFocusModeSupported(device::FocusMode::ContinuousAutoFocus)) {
    device_->setFocusMode(device::FocusMode::ContinuousAutoFocus);
  }
  const auto torch = static_cast<device::TorchMode>(torchMode_);
  if (device_->isTorchModeSupported(torch)) device_->setTorchMode(torch);
}

void BCReaderViewImpl::lockDevice() {
  // No attempt is made when not running, already locked or without a device; this also ends a
  // retry chain after a stop.
  if (!running_ || locked_ || !device_) return;
  if (device_->lockForConfiguration()) {
    locked_ = true;
    configureDevice();
    return;
  }
  std::weak_ptr<BCReaderViewImpl> weakSelf = std::static_pointer_cast<BCReaderViewImpl>(sharedView());
  // Each retry carries the generation current when it was scheduled, and only the newest one acts;
  // scheduling again makes older ones no-ops.
  const std::uint64_t generation = ++lockRetryGeneration_;
  platform::threads::DispatchQueue::main()->after(kLockRetryDelay, [weakSelf, generation] {
    auto self = weakSelf.lock();
    if (self && self->lockRetryGeneration_ == generation) self->lockDevice();
  });
}

void BCReaderViewImpl::onVideoStart() {
  if (running_) return;
  running_ = true;
  // A fresh run starts unlocked, so the device is locked anew.
  locked_ = false;
  lockDevice();
  if (auto delegate = readerDelegate()) delegate->readerViewDidStart(*this);
}

void BCReaderViewImpl::onVideoStop() {
  if (!running_) return;
  running_ = false;
  // Either the held lock is released or any pending retry is cancelled, never both.
  if (locked_) {
    device_->unlockForConfiguration();
  } else {
    cancelLockRetry();
  }
  locked_ = false;
  if (auto delegate = readerDelegate()) delegate->readerViewDidStopWithError(*this, std::nullopt);
}

void BCReaderViewImpl::onVideoError(const std::optional<platform::base::Error>& error) {
  // Also a session that never ran (no camera, camera busy) ends here: the
  // reader is disabled so that the next start enables it afresh.
  if (!running_ && !started_) return;
  // Clearing started_ lets the next start() run past its guard.
  started_ = false;
  running_ = false;
  captureReader_->setEnableReader(false);
  if (locked_) {
    device_->unlockForConfiguration();
  } else {
    cancelLockRetry();
  }
  locked_ = false;
  bcEndGeneratingDeviceOrientationNotifications();
  // A missing error is replaced, so the log and the delegate always receive one.
  const platform::base::Error shown = error.value_or(device::captureError(
      device::kCaptureErrorDeviceFailed, "The camera failed.", "The capture session reported no reason."));
  platform::base::log("BCReaderView: ERROR during capture: %s: %s", shown.localizedDescription().c_str(),
                      shown.localizedFailureReason().c_str());
  if (auto delegate = readerDelegate()) delegate->readerViewDidStopWithError(*this, shown);
}

void BCReaderViewImpl::captureReaderDidTrackSymbols(BCCaptureReader&, const std::shared_ptr<BCSymbolSet>& symbols) {
  didTrackSymbols(symbols);
}

void BCReaderViewImpl::captureReaderDidReadNewSymbolsFromImage(BCCaptureReader&, const std::shared_ptr<BCCVImage>& image) {
  auto delegate = readerDelegate();
  if (!delegate) return;  // dropped: no picture is made
  BCDeviceOrientation orientation = bcCurrentDeviceOrientation();
  // Values outside 1..4 fall back on the interface orientation, converted to a device orientation.
  if (orientation < 1 || orientation > 4) orientation = deviceOrientationFor(interfaceOrientation_);
  auto picture = image->frameImageWithOrientation(imageOrientationFor(orientation));
  delegate->readerViewDidReadSymbols(*this, image->symbols(), picture);
}

}  // namespace courier::reader

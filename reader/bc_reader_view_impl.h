// The camera-backed reader view: owns the capture session, the camera
// device and its input, and the capture reader whose results it passes to
// the reader delegate. Session notifications and key-value changes arrive
// on the main thread. Main thread only.
#pragma once

#include <memory>

#include "platform/device/capture_device.h"
#include "platform/device/capture_session.h"
#include "reader/bc_capture_reader.h"
#include "reader/bc_reader_view.h"

namespace courier::reader {

class BCReaderViewImpl : public BCReaderView, public BCCaptureDelegate {
 public:
  explicit BCReaderViewImpl(std::shared_ptr<BCImageScanner> scanner);
  ~BCReaderViewImpl() override;

  void start() override;
  void stop() override;
  void flushCache() override;
  std::shared_ptr<BCImageScanner> scanner() const override;
  bool enableCache() const;
  void setEnableCache(bool enable);
  void setTorchMode(int mode) override;
  void setShowsFPS(bool shows) override;

  const std::shared_ptr<platform::device::CaptureSession>& session() const { return session_; }
  const std::shared_ptr<platform::device::CaptureDevice>& device() const { return device_; }
  void setDevice(std::shared_ptr<platform::device::CaptureDevice> device);

  // BCCaptureDelegate
  bool respondsToDidTrackSymbols() const override { return true; }
  void captureReaderDidTrackSymbols(BCCaptureReader& reader, const std::shared_ptr<BCSymbolSet>& symbols) override;
  void captureReaderDidReadNewSymbolsFromImage(BCCaptureReader& reader,
                                               const std::shared_ptr<BCCVImage>& image) override;

 protected:
  void initWithImageScanner(std::shared_ptr<BCImageScanner> scanner) override;
  void initSubviews() override;
  void updateCrop() override;

 private:
  void configureDevice();
  void lockDevice();
  void cancelLockRetry() { ++lockRetryGeneration_; }
  void onVideoStart();
  void onVideoStop();
  void onVideoError(const std::optional<platform::base::Error>& error);

  std::shared_ptr<platform::device::CaptureSession> session_;
  std::shared_ptr<platform::device::CaptureDevice> device_;
  std::shared_ptr<platform::device::CaptureDeviceInput> input_;
  platform::base::Observable::ObservationId sizeObservation_ = 0;
  platform::base::Observable::ObservationId fpsObservation_ = 0;
  // A delayed lock attempt runs only while its generation is current.
  std::uint64_t lockRetryGeneration_ = 0;
};

}  // namespace courier::reader

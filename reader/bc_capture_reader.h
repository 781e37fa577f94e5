// The camera frame pipeline: the sample-buffer delegate of a video data
// output. Each frame arrives on the serial queue "BCCaptureReader"; its luma
// plane is scanned in place (no copy) under the scanner's lock. Results go to
// the capture delegate on the main thread: tracked symbols for every frame
// that holds any, and a new-symbols result at most once until the delegate
// has taken the previous one (state bit 1 hands that token over).
//
// Threads: frames on the queue; size and framesPerSecond change (and are
// announced to key-value observers) only on the main thread; the setters may
// be called from any thread. Hold in a shared_ptr (create()).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/base/observation.h"
#include "platform/device/capture_video_data_output.h"
#include "platform/graphics/geometry.h"
#include "platform/threads/clock.h"
#include "platform/threads/dispatch_queue.h"
#include "reader/bc_cv_image.h"
#include "reader/bc_image_scanner.h"

namespace courier::reader {

class BCCaptureReader;

// Told on the main thread.
class BCCaptureDelegate {
 public:
  virtual ~BCCaptureDelegate() = default;
  // Optional: delegates that want every frame's symbols answer true.
  virtual bool respondsToDidTrackSymbols() const { return false; }
  virtual void captureReaderDidTrackSymbols(BCCaptureReader& /*reader*/,
                                            const std::shared_ptr<BCSymbolSet>& /*symbols*/) {}
  virtual void captureReaderDidReadNewSymbolsFromImage(BCCaptureReader& reader,
                                                       const std::shared_ptr<BCCVImage>& image) = 0;
};

class BCCaptureReader : public platform::device::CaptureVideoDataOutputSampleBufferDelegate,
                        public platform::base::Observable,
                        public std::enable_shared_from_this<BCCaptureReader> {
 public:
  // State bits.
  static constexpr std::uint32_t kReaderEnabled = 1;
  static constexpr std::uint32_t kResultPending = 2;
  static constexpr std::uint32_t kForceResult = 4;

  // The reader over `scanner` (shared with the reader view).
  static std::shared_ptr<BCCaptureReader> create(std::shared_ptr<BCImageScanner> scanner);
  // Over a new scanner with x and y densities 3.
  static std::shared_ptr<BCCaptureReader> create();
  explicit BCCaptureReader(std::shared_ptr<BCImageScanner> scanner);
  ~BCCaptureReader() override;

  const std::shared_ptr<platform::device::CaptureVideoDataOutput>& captureOutput() const { return captureOutput_; }
  const std::shared_ptr<BCImageScanner>& scanner() const { return scanner_; }
  const std::shared_ptr<platform::threads::DispatchQueue>& queue() const { return queue_; }

  std::shared_ptr<BCCaptureDelegate> captureDelegate() const;
  // Held weakly.
  void setCaptureDelegate(std::weak_ptr<BCCaptureDelegate> delegate);

  platform::graphics::Rect scanCrop() const;
  void setScanCrop(const platform::graphics::Rect& crop);

  // Main thread (observable as "size" and "framesPerSecond").
  platform::graphics::Size size() const { return size_; }
  double framesPerSecond() const { return framesPerSecond_; }

  bool enableCache() const { return enableCache_.load(); }
  // Takes effect at the next enable or flush.
  void setEnableCache(bool value) { enableCache_.store(value); }

  bool enableReader() const;
  void setEnableReader(bool enable);
  void willStartRunning() { setEnableReader(true); }
  void willStopRunning() { setEnableReader(false); }
  void flushCache();
  // The next scanned frame is reported even without new symbols.
  void captureFrame();
  std::uint32_t state() const { return state_.load(); }

  void captureOutputDidOutputSampleBuffer(platform::device::CaptureVideoDataOutput& output,
                                          const platform::device::SampleBuffer& sample) override;

 private:
  void attachToOutput();
  void initResult();
  void cropUpdate();
  void updateFPS(double fps);
  void updateSize(platform::graphics::Size size);
  void didTrackSymbols(const std::shared_ptr<BCSymbolSet>& symbols);
  void didReadNewSymbolsFromImage(const std::shared_ptr<BCCVImage>& image);
  void postToMain(std::function<void(BCCaptureReader&)> job);

  const std::shared_ptr<BCImageScanner> scanner_;
  std::shared_ptr<platform::device::CaptureVideoDataOutput> captureOutput_;
  std::shared_ptr<platform::threads::DispatchQueue> queue_;
  std::weak_ptr<BCCaptureDelegate> captureDelegate_;  // under the scanner lock
  platform::graphics::Rect scanCrop_{{0, 0}, {1, 1}};  // under the scanner lock
  platform::graphics::Size size_;                      // main thread
  double framesPerSecond_ = 0;                          // main thread
  std::atomic<bool> enableCache_{true};
  std::atomic<std::uint32_t> state_{0};
  // Frame state: the queue only (the image and crop also under the lock).
  std::shared_ptr<BCImage> image_;
  std::shared_ptr<BCCVImage> result_;
  int framecnt_ = 0;
  unsigned width_ = 0;
  unsigned height_ = 0;
  platform::threads::ClockTime tFrame_ = 0;
  platform::threads::ClockTime tFps_ = 0;
  double dtFrame_ = 0;
};

}  // namespace courier::reader

/*
 * Runs the scan of each camera frame on the capture queue. create() registers the reader with its
 * video output as a weak sample-buffer delegate. Each frame is gated by the atomic state bits,
 * timed, and checked for a single readable '420v' sample, then scanned in place under the
 * scanner's lock. Results go to the main thread through postToMain. The setters (any thread) and
 * the frame handler share the state word; kResultPending stays set from the moment a result is
 * posted until didReadNewSymbolsFromImage has delivered it.
 */
#include "reader/bc_capture_reader.h"

#include <mutex>

namespace courier::reader {

namespace g = platform::graphics;
namespace device = platform::device;
using platform::threads::Clock;

std::shared_ptr<BCCaptureReader> BCCaptureReader::create(std::shared_ptr<BCImageScanner> scanner) {
  auto reader = std::make_shared<BCCaptureReader>(std::move(scanner));
  // attachToOutput needs weak_from_this, which only works once a shared_ptr owns the reader, so it
  // cannot run in the constructor.
  reader->attachToOutput();
  return reader;
}

std::shared_ptr<BCCaptureReader> BCCaptureReader::create() {
  auto scanner = std::make_shared<BCImageScanner>();
  // ZBAR_NONE applies the setting to every symbology; a density of 3 scans every third row and
  // column.
  scanner->setSymbology(ZBAR_NONE, ZBAR_CFG_X_DENSITY, 3);
  scanner->setSymbology(ZBAR_NONE, ZBAR_CFG_Y_DENSITY, 3);
  return create(std::move(scanner));
}

BCCaptureReader::BCCaptureReader(std::shared_ptr<BCImageScanner> scanner)
    : scanner_(std::move(scanner)),
      captureOutput_(device::CaptureVideoDataOutput::create()),
      queue_(platform::threads::DispatchQueue::createSerial("BCCaptureReader")) {
  // Both timestamps start at construction, so the first frame's interval is measured from here.
  tFrame_ = tFps_ = Clock::now();
  image_ = BCImage::create();
  image_->setFormat(BCImage::fourcc("Y800"));
  initResult();
  // Asks the output to drop frames that arrive while one is still being handled, rather than queue
  // them.
  captureOutput_->setAlwaysDiscardsLateVideoFrames(true);
}

void BCCaptureReader::attachToOutput() { captureOutput_->setSampleBufferDelegate(weak_from_this(), queue_); }

BCCaptureReader::~BCCaptureReader() {
  // Clearing the delegate first means a frame still being scanned sees no delegate and posts no
  // tracking call.
  setCaptureDelegate({});
  // Waits for a frame being handled elsewhere (unless this is that frame's
  // last reference, on the queue itself).
  captureOutput_->setSampleBufferDelegate({}, queue_);
}

void BCCaptureReader::initResult() { result_ = BCCVImage::create(); }

std::shared_ptr<BCCaptureDelegate> BCCaptureReader::captureDelegate() const {
  std::lock_guard lock(scanner_->lock());
  return captureDelegate_.lock();
}

void BCCaptureReader::setCaptureDelegate(std::weak_ptr<BCCaptureDelegate> delegate) {
  std::lock_guard lock(scanner_->lock());
  captureDelegate_ = std::move(delegate);
}

g::Rect BCCaptureReader::scanCrop() const {
  std::lock_guard lock(scanner_->lock());
  return scanCrop_;
}

void BCCaptureReader::setScanCrop(const g::Rect& crop) {
  std::lock_guard lock(scanner_->lock());
  if (crop == scanCrop_) return;
  scanCrop_ = crop;
  cropUpdate();
}

void BCCaptureReader::cropUpdate() {
  std::lock_guard lock(scanner_->lock());
  // scanCrop_ is in unit coordinates: a crop of {0.25,0.25},{0.5,0.5} on a 640x480 frame becomes
  // {160,120},{320,240}. Before the first frame, width_ and height_ are 0, so the crop is empty
  // until the frame handler calls this again with the size.
  image_->setCrop({{scanCrop_.origin.x * width_, scanCrop_.origin.y * height_},
                   {scanCrop_.size.width * width_, scanCrop_.size.height * height_}});
}

bool BCCaptureReader::enableReader() const { return (state_.load(std::memory_order_seq_cst) & kReaderEnabled) != 0; }

void BCCaptureReader::setEnableReader(bool enable) {
  if (!enable) {
    state_.fetch_and(0, std::memory_order_seq_cst);  // a pending force request goes too
    return;
  }
  // A reader that is already enabled keeps its cache and pending state as they are.
  if (enableReader()) return;
  // Cache and pending result are reset before the frame thread may scan:
  // reset after, they forgot a result it had just sent, and the next frame
  // sent the same code again.
  {
    std::lock_guard lock(scanner_->lock());
    // Re-applying the stored flag is what resets the scanner's cache here; flushCache takes the
    // same step.
    scanner_->setEnableCache(enableCache_.load());
  }
  state_.fetch_and(~kResultPending, std::memory_order_seq_cst);
  state_.fetch_or(kReaderEnabled, std::memory_order_seq_cst);
}

void BCCaptureReader::flushCache() {
  std::lock_guard lock(scanner_->lock());
  scanner_->setEnableCache(enableCache_.load());
}

// The bit is cleared only when a frame posts a result, so frames rejected by the gate or the
// buffer checks leave it set for a later frame.
void BCCaptureReader::captureFrame() { state_.fetch_or(kForceResult, std::memory_order_relaxed); }

void BCCaptureReader::postToMain(std::function<void(BCCaptureReader&)> job) {
  std::weak_ptr<BCCaptureReader> weakSelf = weak_from_this();
  platform::threads::DispatchQueue::main()->async([weakSelf, job = std::move(job)] {
    // The weak capture lets the reader die with jobs still queued; those jobs then do nothing.
    if (auto self = weakSelf.lock()) job(*self);
  });
}

void BCCaptureReader::updateFPS(double fps) {
  const double old = framesPerSecond_;
  framesPerSecond_ = fps;
  didChangeValueForKey("framesPerSecond", old, fps);
}

void BCCaptureReader::updateSize(g::Size size) {
  const g::Size old = size_;
  size_ = size;
  didChangeValueForKey("size", old, size);
}

void BCCaptureReader::didTrackSymbols(const std::shared_ptr<BCSymbolSet>& symbols) {
  if (auto delegate = captureDelegate()) delegate->captureReaderDidTrackSymbols(*this, symbols);
}

void BCCaptureReader::didReadNewSymbolsFromImage(const std::shared_ptr<BCCVImage>& image) {
  if (auto delegate = captureDelegate()) delegate->captureReaderDidReadNewSymbolsFromImage(*this, image);
  // Cleared only after the delegate has been told, or found unset. Until then, the gate in the
  // frame handler skips every frame.
  state_.fetch_and(~kResultPending, std::memory_order_seq_cst);
}

void BCCaptureReader::captureOutputDidOutputSampleBuffer(device::CaptureVideoDataOutput&,
                                                         const device::SampleBuffer& sample) {
  const std::uint32_t state = state_.load(std::memory_order_seq_cst);
  // Passes only when the reader is enabled and no result is pending: state 1 or 5 scans, while 0,
  // 3 or 7 returns.
  if ((state & (kReaderEnabled | kResultPending)) != kReaderEnabled) return;

  image_->setSequence(unsigned(framecnt_));
  ++framecnt_;

  // Frame timing: a pause of more than 2 s restarts the smoothing; the rate
  // is reported at most once a second.
  const platform::threads::ClockTime now = Clock::now();
  double dt = now - tFrame_;
  tFrame_ = now;
  if (dt > 2.0) {
    tFps_ = now;
    dtFrame_ = dt / 2;  // smoothing from 0
  } else {
    if (dtFrame_ == 0) dtFrame_ = dt;
    // Averages toward each new interval: a previous value of 0.040 and a dt of 0.030 give 0.035,
    // reported as about 28.6 fps.
    dtFrame_ = (dt + dtFrame_) / 2;
  }
  if (now - tFps_ >= 1.0) {
    const double fps = dtFrame_ > 0 ? 1 / dtFrame_ : 0;
    postToMain([fps](BCCaptureReader& self) { self.updateFPS(fps); });
    tFps_ = now;
  }

  const std::shared_ptr<device::PixelBuffer>& buffer = sample.imageBuffer;
  // Timing above is updated even for frames these checks reject.
  if (!buffer || sample.numSamples != 1 || !sample.valid || !sample.dataReady) return;
  if (buffer->pixelFormatType() != device::kPixelFormat420YpCbCr8BiPlanarVideoRange || buffer->planeCount() < 1) return;
  // The width is taken as plane 0's bytes per row, one luma byte per column, so w*h spans the
  // whole plane.
  const unsigned w = unsigned(buffer->bytesPerRowOfPlane(0));
  const unsigned h = unsigned(buffer->heightOfPlane(0));
  if (w == 0 || h == 0) return;
  // From here, every exit must unlock the buffer; the luma pointer is valid only while it is
  // locked.
  if (!buffer->lockBaseAddress(device::kPixelBufferLockReadOnly)) return;
  const std::uint8_t* luma = buffer->baseAddressOfPlane(0);
  if (luma == nullptr) {
    buffer->unlockBaseAddress(device::kPixelBufferLockReadOnly);
    return;
  }
  image_->setData(luma, static_cast<unsigned long>(w) * h);

  int n;
  std::shared_ptr<BCSymbolSet> syms;
  bool tracks;
  {
    std::lock_guard lock(scanner_->lock());
    // On a size change, the crop is recomputed before this scan uses it; the main thread learns
    // the new size only later, through the posted job.
    if (w != width_ || h != height_) {
      width_ = w;
      height_ = h;
      const g::Size size{double(w), double(h)};
      postToMain([size](BCCaptureReader& self) { self.updateSize(size); });
      image_->setSize(size);
      cropUpdate();
    }
    n = scanner_->scanImage(*image_);
    syms = scanner_->results();
    auto delegate = captureDelegate_.lock();
    tracks = delegate && delegate->respondsToDidTrackSymbols();
  }

  // A negative scan count posts nothing.
  if (n >= 0) {
    int count = 0;
    if (syms) {
      syms->setFilterSymbols(false);
      count = syms->count();
    }
    // A result goes out when the scan found new symbols or a capture was forced.
    if (n != 0 || (state & kForceResult) != 0) {
      result_->setSize({double(w), double(h)});
      result_->setPixelBuffer(buffer);
      result_->setSymbols(syms);
      // Pending was clear (the gate checked), so xor sets it, and it clears kForceResult only if
      // the snapshot held it: snapshot 5 becomes 3. A force request made after the snapshot
      // survives.
      state_.fetch_xor(kResultPending | (state & kForceResult), std::memory_order_seq_cst);
      auto result = result_;
      postToMain([result](BCCaptureReader& self) { self.didReadNewSymbolsFromImage(result); });
      // The posted job now owns the filled result; a fresh one is made, so the main thread never
      // sees it refilled.
      initResult();
    }
    // Tracking goes out for any frame that has symbols, even when no new-symbols result was
    // posted.
    if (count != 0 && tracks) {
      postToMain([syms](BCCaptureReader& self) { self.didTrackSymbols(syms); });
    }
  }

  // Detached before unlocking, so the scanner image never points into a buffer the camera may
  // reuse.
  image_->setData(nullptr, 0);
  buffer->unlockBaseAddress(device::kPixelBufferLockReadOnly);
}

}  // namespace courier::reader

// The video data output of a capture session: hands each frame, as a sample
// buffer, to its delegate on the delegate's serial queue. With late frames
// discarded (the default) a frame that arrives while the delegate is still
// busy with the previous one is dropped. Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/device/pixel_buffer.h"
#include "platform/threads/dispatch_queue.h"

namespace platform::device {

// One captured frame and its state as the output delivers it.
struct SampleBuffer {
  std::shared_ptr<PixelBuffer> imageBuffer;  // null for a sample without picture
  long numSamples = 1;
  bool valid = true;
  bool dataReady = true;
  std::uint64_t frameNumber = 0;
};

class CaptureVideoDataOutput;

class CaptureVideoDataOutputSampleBufferDelegate {
 public:
  virtual ~CaptureVideoDataOutputSampleBufferDelegate() = default;
  // On the queue given with the delegate.
  virtual void captureOutputDidOutputSampleBuffer(CaptureVideoDataOutput& output, const SampleBuffer& sample) = 0;
};

class CaptureVideoDataOutput : public std::enable_shared_from_this<CaptureVideoDataOutput> {
 public:
  static std::shared_ptr<CaptureVideoDataOutput> create();

  bool alwaysDiscardsLateVideoFrames() const { return discardsLate_.load(); }
  void setAlwaysDiscardsLateVideoFrames(bool value) { discardsLate_.store(value); }

  // The delegate (held weakly) and its serial queue. Clearing it from
  // outside the queue waits until a running callback has returned.
  void setSampleBufferDelegate(std::weak_ptr<CaptureVideoDataOutputSampleBufferDelegate> delegate,
                               std::shared_ptr<threads::DispatchQueue> queue);
  std::shared_ptr<threads::DispatchQueue> sampleBufferCallbackQueue() const;

  // Frames dropped because the delegate was busy.
  std::uint64_t droppedFrameCount() const { return dropped_.load(); }

  // Called by the session on its source's thread.
  void deliver(SampleBuffer sample);

  CaptureVideoDataOutput() = default;

 private:
  mutable std::mutex mutex_;
  std::weak_ptr<CaptureVideoDataOutputSampleBufferDelegate> delegate_;
  std::shared_ptr<threads::DispatchQueue> queue_;
  std::atomic<bool> discardsLate_{true};
  std::atomic<int> inFlight_{0};
  std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace platform::device

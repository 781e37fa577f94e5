/*
 * Hands each delivered frame to the delegate on its queue, with a count of frames queued but not
 * yet handled (inFlight_) that caps the backlog; the delegate and queue are read under the mutex,
 * the counters are atomic.
 */
#include "platform/device/capture_video_data_output.h"

namespace platform::device {

namespace {
// Frames that may wait for a delegate that takes them all.
constexpr int kMaxQueuedFrames = 8;
}

std::shared_ptr<CaptureVideoDataOutput> CaptureVideoDataOutput::create() {
  return std::make_shared<CaptureVideoDataOutput>();
}

void CaptureVideoDataOutput::setSampleBufferDelegate(
    std::weak_ptr<CaptureVideoDataOutputSampleBufferDelegate> delegate,
    std::shared_ptr<threads::DispatchQueue> queue) {
  std::shared_ptr<threads::DispatchQueue> old;
  {
    std::lock_guard lock(mutex_);
    old = queue_;
    delegate_ = std::move(delegate);
    queue_ = std::move(queue);
  }
  // A callback already queued on the old queue finds the new delegate; one
  // running there is waited for.
  if (old && !old->isCurrent()) old->sync([] {});
}

std::shared_ptr<threads::DispatchQueue> CaptureVideoDataOutput::sampleBufferCallbackQueue() const {
  std::lock_guard lock(mutex_);
  return queue_;
}

void CaptureVideoDataOutput::deliver(SampleBuffer sample) {
  std::shared_ptr<threads::DispatchQueue> queue;
  {
    std::lock_guard lock(mutex_);
    if (!queue_ || delegate_.expired()) return;
    queue = queue_;
  }
  const int limit = discardsLate_.load() ? 1 : kMaxQueuedFrames;
  // fetch_add returns the count before this frame: with late frames discarded and one frame
  // already queued it returns 1, which meets the limit of 1, so the frame is dropped and the count
  // restored.
  if (inFlight_.fetch_add(1) >= limit) {
    inFlight_.fetch_sub(1);
    dropped_.fetch_add(1);
    return;
  }
  std::weak_ptr<CaptureVideoDataOutput> weakSelf = weak_from_this();
  queue->async([weakSelf, sample = std::move(sample)] {
    auto self = weakSelf.lock();
    if (!self) return;
    std::shared_ptr<CaptureVideoDataOutputSampleBufferDelegate> delegate;
    {
      std::lock_guard lock(self->mutex_);
      delegate = self->delegate_.lock();
    }
    if (delegate) delegate->captureOutputDidOutputSampleBuffer(*self, sample);
    // Taken off only after the delegate has returned, so a busy delegate keeps later frames out
    // until then.
    self->inFlight_.fetch_sub(1);
  });
}

}  // namespace platform::device

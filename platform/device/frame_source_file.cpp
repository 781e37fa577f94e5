/*
 * Plays frames on a thread of its own. start() launches run(), which wakes once per frame
 * interval, copies the generator under the mutex, asks it for frame `index` and hands the frame to
 * the callbacks outside the lock. stop() sets stopping_, wakes the thread and joins it, or
 * detaches it when called on that thread. The mutex guards the generator, options, counters, torch
 * and focus, so the setters may run from any thread while frames play.
 */
#include "platform/device/frame_source_file.h"

#include <chrono>

#include "platform/device/pixel_buffer_conversions.h"

namespace platform::device {

FileFrameSource::FileFrameSource(Generator generator, Options options)
    : generator_(std::move(generator)), options_(std::move(options)) {}

std::shared_ptr<FileFrameSource> FileFrameSource::fromImages(std::vector<graphics::Image> images, Options options) {
  // Converted once: the frames are shared read-only buffers.
  std::vector<std::shared_ptr<PixelBuffer>> frames;
  for (const auto& image : images) {
    // An image that cannot be converted is skipped, so indexes count converted frames only; with
    // no frames at all the generator always answers null and the source idles.
    if (auto frame = pixelBufferFromImage(image)) frames.push_back(std::move(frame));
  }
  return std::make_shared<FileFrameSource>(
      [frames = std::move(frames)](std::uint64_t index) -> std::shared_ptr<PixelBuffer> {
        // Past the last frame the answer is null, which run() takes as the sequence's end: with
        // three frames, index 3 gives null and, when looping, run() asks for index 0 again.
        return index < frames.size() ? frames[index] : nullptr;
      },
      std::move(options));
}

base::ErrorOr<std::shared_ptr<FileFrameSource>> FileFrameSource::fromFiles(
    const std::vector<std::filesystem::path>& files, Options options) {
  std::vector<graphics::Image> images;
  for (const auto& file : files) {
    graphics::ImageError error = graphics::ImageError::None;
    graphics::Image image = graphics::Image::fromFile(file, &error);
    // Stops at the first unreadable file; no source is made, and the reason names the file.
    if (image.isNull()) {
      return captureError(kCaptureErrorDeviceFailed, "The frame file could not be read.",
                          file.string() + ": " + graphics::imageErrorText(error));
    }
    images.push_back(std::move(image));
  }
  return fromImages(std::move(images), std::move(options));
}

// run() uses this object's members, so the thread must be gone before they are destroyed.
FileFrameSource::~FileFrameSource() { stop(); }

std::optional<base::Error> FileFrameSource::start(Callbacks callbacks) {
  std::lock_guard lock(mutex_);
  // A configured start error is answered on every start, before anything else, and no thread
  // starts.
  if (options_.startError) return options_.startError;
  if (thread_.joinable()) {
    return captureError(kCaptureErrorDeviceBusy, "The camera is in use.", "The frame player is already running.");
  }
  // Cleared so that a source stopped before can start again.
  stopping_ = false;
  thread_ = std::thread([this, callbacks = std::move(callbacks)] { run(callbacks); });
  return std::nullopt;
}

void FileFrameSource::stop() {
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Moved out under the lock, joined outside it: run() takes the mutex on every tick and would
    // block on a join made while holding it.
    thread = std::move(thread_);
  }
  // Wakes wait_until at once, so stop() does not wait out the rest of the interval.
  wake_.notify_all();
  // Stopped from a frame callback (its last owner let go there): the
  // thread ends by itself once the callback returns.
  if (thread.joinable() && thread.get_id() == std::this_thread::get_id()) {
    thread.detach();
  } else if (thread.joinable()) {
    thread.join();
  }
}

void FileFrameSource::run(Callbacks callbacks) {
  using Steady = std::chrono::steady_clock;
  // A rate of zero or below falls back to 30; 25 frames per second gives 40 ms, 30 about 33.3 ms,
  // in the steady clock's ticks.
  const auto interval = std::chrono::duration_cast<Steady::duration>(
      std::chrono::duration<double>(1.0 / (options_.framesPerSecond > 0 ? options_.framesPerSecond : 30)));
  // The first frame is due at once.
  auto next = Steady::now();
  std::uint64_t index = 0;
  // index goes back to 0 when looping; sinceStart never does, so failAfterFrames counts every
  // frame since start().
  std::uint64_t sinceStart = 0;
  for (;;) {
    Generator generator;
    {
      std::unique_lock lock(mutex_);
      // True once stopping_ is set, even before the deadline; false at the deadline, when a frame
      // is due.
      if (wake_.wait_until(lock, next, [this] { return stopping_; })) return;
      // Copied so that setGenerator() may replace it while this copy runs unlocked.
      generator = generator_;
      // With failAfterFrames 5, the tick after the fifth frame reports the failure and the thread
      // ends; with 0 it fails before any frame. thread_ stays joinable until stop().
      if (options_.failAfterFrames && sinceStart >= *options_.failAfterFrames) {
        lock.unlock();
        if (callbacks.failed) {
          callbacks.failed(captureError(kCaptureErrorDeviceFailed, "The camera stopped.",
                                        "The frame player was told to fail."));
        }
        return;
      }
    }
    std::shared_ptr<PixelBuffer> frame = generator ? generator(index) : nullptr;
    // Only when this round has produced a frame (index above 0) does the end rewind, so an empty
    // sequence is not retried in the same tick.
    if (!frame && index > 0 && options_.loop) {
      index = 0;
      frame = generator(index);
    }
    // Advanced even without a frame, so an ended sequence asks the generator again each interval
    // and a new generator is heard at the next tick.
    next += interval;
    if (!frame) continue;  // the sequence ended: idle until stopped
    ++index;
    ++sinceStart;
    {
      std::lock_guard lock(mutex_);
      // Counted under the lock because framesDelivered() reads it from other threads.
      ++delivered_;
    }
    // Called without the lock, so the callback may use the setters or stop(); stop() from here is
    // the detach case.
    if (callbacks.frame) callbacks.frame(std::move(frame));
    // A slow consumer does not make the player catch up in a burst.
    if (Steady::now() > next + interval) next = Steady::now();
  }
}

bool FileFrameSource::isTorchModeSupported(TorchMode mode) const {
  std::lock_guard lock(mutex_);
  return options_.torchModes.count(mode) != 0;
}

// Only the modes listed in the options are accepted; any other answers false and leaves the
// current mode. The value is only recorded, for torchMode().
bool FileFrameSource::setTorchMode(TorchMode mode) {
  std::lock_guard lock(mutex_);
  if (options_.torchModes.count(mode) == 0) return false;
  torch_ = mode;
  return true;
}

bool FileFrameSource::isFocusModeSupported(FocusMode mode) const {
  std::lock_guard lock(mutex_);
  return options_.focusModes.count(mode) != 0;
}

// As with the torch: an unlisted mode is refused, an accepted one is kept for focusMode().
bool FileFrameSource::setFocusMode(FocusMode mode) {
  std::lock_guard lock(mutex_);
  if (options_.focusModes.count(mode) == 0) return false;
  focus_ = mode;
  return true;
}

// run() copies the generator each tick, so this takes effect at the next one; index is not reset,
// so the new generator is asked for the index already reached.
void FileFrameSource::setGenerator(Generator generator) {
  std::lock_guard lock(mutex_);
  generator_ = std::move(generator);
}

// Changes only what the next start() answers; frames already playing go on.
void FileFrameSource::setStartError(std::optional<base::Error> error) {
  std::lock_guard lock(mutex_);
  options_.startError = std::move(error);
}

// Never reset by start() or stop().
std::uint64_t FileFrameSource::framesDelivered() const {
  std::lock_guard lock(mutex_);
  return delivered_;
}

TorchMode FileFrameSource::torchMode() const {
  std::lock_guard lock(mutex_);
  return torch_;
}

FocusMode FileFrameSource::focusMode() const {
  std::lock_guard lock(mutex_);
  return focus_;
}

}  // namespace platform::device

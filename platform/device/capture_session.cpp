/*
 * Keeps a registry of every session made by create() so that interruptAll and endAllInterruptions
 * can reach them, and runs one camera input per session. Input changes can be staged between
 * beginConfiguration and commitConfiguration, and a commit restarts a running source with the new
 * input. Start, stop, interruption and source failure all run under runMutex_ and go through
 * startSource/stopSource. Those two bump generation_, so a failure reported by a replaced source
 * is dropped. Frames arrive on the source's thread in handleFrame, and notifications are posted to
 * the main thread.
 */
#include "platform/device/capture_session.h"

#include <algorithm>

#include "platform/base/notification_center.h"
#include "platform/threads/dispatch_queue.h"

namespace platform::device {

namespace {

// Weak pointers, so the registry never keeps a session alive; expired entries are pruned whenever
// it is touched.
struct LiveSessions {
  std::mutex mutex;
  std::vector<std::weak_ptr<CaptureSession>> sessions;
};

LiveSessions& liveSessions() {
  // Never deleted, so the registry stays usable at any point of program exit, even from sessions
  // destroyed late.
  static auto* live = new LiveSessions;
  return *live;
}

// Strong references are taken under the lock, so callers run interrupt or endInterruption outside
// it while each session is kept alive.
std::vector<std::shared_ptr<CaptureSession>> sessionsAlive() {
  auto& live = liveSessions();
  std::lock_guard lock(live.mutex);
  std::erase_if(live.sessions, [](const auto& weak) { return weak.expired(); });
  std::vector<std::shared_ptr<CaptureSession>> out;
  for (const auto& weak : live.sessions) {
    if (auto session = weak.lock()) out.push_back(std::move(session));
  }
  return out;
}

}  // namespace

// Only sessions made here are in the registry. The shared_ptr ownership is also what
// weak_from_this and shared_from_this need later.
std::shared_ptr<CaptureSession> CaptureSession::create() {
  auto session = std::make_shared<CaptureSession>();
  auto& live = liveSessions();
  std::lock_guard lock(live.mutex);
  std::erase_if(live.sessions, [](const auto& weak) { return weak.expired(); });
  live.sessions.push_back(session);
  return session;
}

void CaptureSession::interruptAll() {
  for (const auto& session : sessionsAlive()) session->interrupt();
}

void CaptureSession::endAllInterruptions() {
  for (const auto& session : sessionsAlive()) session->endInterruption();
}

CaptureSession::~CaptureSession() {
  // No notification is posted here: shared_from_this is no longer available once destruction has
  // begun.
  if (runningSource_) runningSource_->stop();
}

void CaptureSession::beginConfiguration() {
  std::lock_guard lock(mutex_);
  // Nesting is counted; only the outermost begin snapshots input_ into pendingInput_.
  if (configurationDepth_++ == 0) {
    pendingInput_ = input_;
    inputChanged_ = false;
  }
}

void CaptureSession::commitConfiguration() {
  bool restart = false;
  {
    std::lock_guard lock(mutex_);
    // A commit with no open begin is ignored, and an inner commit only decrements the depth.
    // Example: begin, begin, commit leaves the depth at 1 and applies nothing.
    if (configurationDepth_ == 0 || --configurationDepth_ > 0) return;
    if (!inputChanged_) return;
    input_ = pendingInput_;
    // An interrupted or stopped session does not restart here; it picks up the new input_ at its
    // next startSource.
    restart = running_;
  }
  if (restart) {
    // The new camera replaces the old one in a running session.
    std::lock_guard run(runMutex_);
    // stopSource bumps generation_, so a late failure from the old source is ignored.
    stopSource();
    if (auto error = startSource()) {
      {
        std::lock_guard lock(mutex_);
        // interrupted_ is left as it was; only running_ is cleared.
        running_ = false;
      }
      post(kCaptureSessionRuntimeErrorNotification, error);
    }
  }
}

bool CaptureSession::canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const {
  std::lock_guard lock(mutex_);
  // While configuring, the staged input is what counts.
  const auto& current = configurationDepth_ > 0 ? pendingInput_ : input_;
  return input != nullptr && current == nullptr;
}

void CaptureSession::addInput(std::shared_ptr<CaptureDeviceInput> input) {
  if (!canAddInput(input)) return;
  std::lock_guard lock(mutex_);
  if (configurationDepth_ > 0) {
    pendingInput_ = std::move(input);
    inputChanged_ = true;
  } else {
    // Outside configuration, the input is swapped without touching a running source.
    input_ = std::move(input);
  }
}

void CaptureSession::removeInput(const std::shared_ptr<CaptureDeviceInput>& input) {
  std::lock_guard lock(mutex_);
  auto& current = configurationDepth_ > 0 ? pendingInput_ : input_;
  if (!input || current != input) return;
  current.reset();
  if (configurationDepth_ > 0) inputChanged_ = true;
}

std::vector<std::shared_ptr<CaptureDeviceInput>> CaptureSession::inputs() const {
  std::lock_guard lock(mutex_);
  // Reports the applied input, not one staged by an open configuration.
  if (input_) return {input_};
  return {};
}

bool CaptureSession::canAddOutput(const std::shared_ptr<CaptureVideoDataOutput>& output) const {
  std::lock_guard lock(mutex_);
  return output && std::find(outputs_.begin(), outputs_.end(), output) == outputs_.end();
}

void CaptureSession::addOutput(std::shared_ptr<CaptureVideoDataOutput> output) {
  if (!canAddOutput(output)) return;
  std::lock_guard lock(mutex_);
  outputs_.push_back(std::move(output));
}

void CaptureSession::removeOutput(const std::shared_ptr<CaptureVideoDataOutput>& output) {
  std::lock_guard lock(mutex_);
  // Removes every equal entry; does nothing when the output is absent.
  outputs_.erase(std::remove(outputs_.begin(), outputs_.end(), output), outputs_.end());
}

bool CaptureSession::canSetSessionPreset(const std::string& preset) const {
  // Only these two preset strings are accepted; setSessionPreset drops any other.
  return preset == kCaptureSessionPreset640x480 || preset == kCaptureSessionPresetHigh;
}

std::string CaptureSession::sessionPreset() const {
  std::lock_guard lock(mutex_);
  return preset_;
}

void CaptureSession::setSessionPreset(const std::string& preset) {
  if (!canSetSessionPreset(preset)) return;
  std::lock_guard lock(mutex_);
  preset_ = preset;
}

std::optional<base::Error> CaptureSession::startSource() {
  std::shared_ptr<FrameSource> source;
  std::uint64_t generation;
  {
    std::lock_guard lock(mutex_);
    if (!input_) {
      return captureError(kCaptureErrorNoInput, "No camera is available.",
                          "The capture session has no camera input.");
    }
    source = input_->device()->frameSource();
    // Tags this start. Each later stopSource or startSource changes generation_, which is what
    // handleSourceFailure compares against.
    generation = ++generation_;
  }
  std::weak_ptr<CaptureSession> weakSelf = weak_from_this();
  FrameSource::Callbacks callbacks;
  // Callbacks hold the session weakly, so a running source does not keep it alive.
  callbacks.frame = [weakSelf](std::shared_ptr<PixelBuffer> frame) {
    if (auto self = weakSelf.lock()) self->handleFrame(std::move(frame));
  };
  callbacks.failed = [weakSelf, generation](const base::Error& error) {
    // The source's own thread cannot stop it: the main thread does.
    threads::DispatchQueue::main()->async([weakSelf, error, generation] {
      if (auto self = weakSelf.lock()) self->handleSourceFailure(error, generation);
    });
  };
  // On failure runningSource_ is not set, so a later stopSource has nothing to stop.
  if (auto error = source->start(std::move(callbacks))) return error;
  std::lock_guard lock(mutex_);
  runningSource_ = std::move(source);
  return std::nullopt;
}

void CaptureSession::stopSource() {
  std::shared_ptr<FrameSource> source;
  {
    std::lock_guard lock(mutex_);
    // The source is moved out under mutex_ but stopped outside it, since handleFrame takes mutex_
    // on the source's thread.
    source = std::move(runningSource_);
    ++generation_;
  }
  if (source) source->stop();
}

void CaptureSession::startRunning() {
  std::lock_guard run(runMutex_);
  {
    std::lock_guard lock(mutex_);
    // An interrupted session has running_ false, so startRunning starts it afresh and clears
    // interrupted_.
    if (running_) return;
  }
  if (auto error = startSource()) {
    post(kCaptureSessionRuntimeErrorNotification, error);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    running_ = true;
    interrupted_ = false;
  }
  post(kCaptureSessionDidStartRunningNotification);
}

void CaptureSession::stopRunning() {
  std::lock_guard run(runMutex_);
  {
    std::lock_guard lock(mutex_);
    // An interrupted session can be stopped too, which also posts DidStopRunning.
    if (!running_ && !interrupted_) return;
    running_ = false;
    interrupted_ = false;
  }
  stopSource();
  post(kCaptureSessionDidStopRunningNotification);
}

bool CaptureSession::isRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

bool CaptureSession::isInterrupted() const {
  std::lock_guard lock(mutex_);
  return interrupted_;
}

void CaptureSession::interrupt() {
  std::lock_guard run(runMutex_);
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    running_ = false;
    interrupted_ = true;
  }
  stopSource();
  post(kCaptureSessionWasInterruptedNotification);
}

void CaptureSession::endInterruption() {
  std::lock_guard run(runMutex_);
  {
    std::lock_guard lock(mutex_);
    // interrupted_ is cleared before starting, so if startSource fails the session is left neither
    // running nor interrupted.
    if (!interrupted_) return;
    interrupted_ = false;
  }
  if (auto error = startSource()) {
    post(kCaptureSessionRuntimeErrorNotification, error);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    running_ = true;
  }
  post(kCaptureSessionInterruptionEndedNotification);
}

// The entry lives only as long as the returned token; the session keeps a weak pointer to it.
std::shared_ptr<void> CaptureSession::addFrameListener(FrameListener listener) {
  auto entry = std::make_shared<Listener>(Listener{std::move(listener)});
  std::lock_guard lock(mutex_);
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(), [](const auto& l) { return l.expired(); }),
                   listeners_.end());
  listeners_.push_back(entry);
  return entry;
}

void CaptureSession::handleFrame(std::shared_ptr<PixelBuffer> frame) {
  std::vector<std::shared_ptr<CaptureVideoDataOutput>> outputs;
  std::vector<std::shared_ptr<Listener>> listeners;
  std::uint64_t number;
  {
    std::lock_guard lock(mutex_);
    // Outputs and listeners are copied under the lock and called outside it, so callbacks may add
    // or remove either. frameNumber_ keeps counting across restarts.
    outputs = outputs_;
    for (const auto& weak : listeners_) {
      if (auto listener = weak.lock()) listeners.push_back(std::move(listener));
    }
    number = frameNumber_++;
  }
  // Listeners see each frame before the outputs do.
  for (const auto& listener : listeners) listener->callback(frame);
  for (const auto& output : outputs) {
    SampleBuffer sample;
    sample.imageBuffer = frame;
    sample.frameNumber = number;
    output->deliver(std::move(sample));
  }
}

void CaptureSession::handleSourceFailure(const base::Error& error, std::uint64_t generation) {
  std::lock_guard run(runMutex_);
  {
    std::lock_guard lock(mutex_);
    // A failure from a source that was since stopped or replaced carries an older generation and
    // is dropped.
    if (generation != generation_ || !running_) return;  // already stopped or restarted
    running_ = false;
  }
  stopSource();
  post(kCaptureSessionRuntimeErrorNotification, error);
}

void CaptureSession::post(const char* name, std::optional<base::Error> error) {
  base::Dictionary userInfo;
  if (error) userInfo.set(kCaptureSessionErrorKey, std::make_shared<CaptureErrorValue>(*error));
  // Delivered on the main thread, keeping the session alive until then.
  auto self = shared_from_this();
  threads::DispatchQueue::main()->async([self, name = std::string(name), userInfo = std::move(userInfo)]() mutable {
    base::NotificationCenter::defaultCenter().post(name, self.get(), std::move(userInfo));
  });
}

}  // namespace platform::device

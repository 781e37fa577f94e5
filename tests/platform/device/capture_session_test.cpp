// The capture session over the frame player: outputs, late frames,
// notifications, failures, device configuration and the preview layer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/base/notification_center.h"
#include "platform/capture_ui/capture_video_preview_layer.h"
#include "platform/device/capture_device.h"
#include "platform/device/capture_session.h"
#include "platform/device/frame_source_file.h"
#include "platform/threads/run_loop.h"

namespace platform::device {
namespace {

using threads::RunLoop;

// `failAfter` sets the number of frames after which the source fails while running.
FileFrameSource::Options atRate(double fps, std::optional<std::uint64_t> failAfter = std::nullopt) {
  FileFrameSource::Options options;
  options.framesPerSecond = fps;
  options.failAfterFrames = failAfter;
  return options;
}

// Every frame, whatever its number, is a new 64x48 NV12 buffer; the preview test checks the width
// 64.
std::shared_ptr<FileFrameSource> grayPlayer(FileFrameSource::Options options = {}) {
  return std::make_shared<FileFrameSource>(
      [](std::uint64_t) { return PixelBuffer::createNV12(64, 48); }, std::move(options));
}

// Records callbacks from the output queue while the test reads on the main thread, hence the
// atomics. `onQueue` is overwritten on each call, so it reflects the last callback. `delay` makes
// the delegate slow.
class RecordingDelegate : public CaptureVideoDataOutputSampleBufferDelegate {
 public:
  void captureOutputDidOutputSampleBuffer(CaptureVideoDataOutput&, const SampleBuffer& sample) override {
    onQueue = queue && queue->isCurrent();
    if (delay > std::chrono::milliseconds(0)) std::this_thread::sleep_for(delay);
    frames.fetch_add(1);
    last = sample.frameNumber;
  }
  std::shared_ptr<threads::DispatchQueue> queue;
  std::chrono::milliseconds delay{0};
  std::atomic<int> frames{0};
  std::atomic<bool> onQueue{false};
  std::atomic<std::uint64_t> last{0};
};

// Notifications of one session, in order.
struct NotificationLog {
  // Observes the five session notifications posted by this session only. It logs their names in
  // order, whether each one came on the main thread, and any error in the user info.
  explicit NotificationLog(const CaptureSession& session) {
    for (const char* name : {kCaptureSessionDidStartRunningNotification, kCaptureSessionDidStopRunningNotification,
                             kCaptureSessionRuntimeErrorNotification, kCaptureSessionWasInterruptedNotification,
                             kCaptureSessionInterruptionEndedNotification}) {
      base::NotificationCenter::defaultCenter().addObserver(this, name, &session, [this](const base::Notification& n) {
        names.push_back(n.name);
        // Once any notification arrives off the main thread, this stays false.
        mainThread = mainThread && RunLoop::isMainThread();
        if (auto value = n.userInfo.get(kCaptureSessionErrorKey).objectAs<CaptureErrorValue>()) {
          errors.push_back(value->error());
        }
      });
    }
  }
  ~NotificationLog() { base::NotificationCenter::defaultCenter().removeObserver(this); }
  // Notifications are delivered on the main loop, so the wait runs that loop, with a limit of 20.
  bool waitFor(std::size_t count) {
    return RunLoop::main().runUntil([&] { return names.size() >= count; }, 20.0);
  }
  std::vector<std::string> names;
  std::vector<base::Error> errors;
  bool mainThread = true;
};

// One session with a single input: a device named "test" over `source`.
std::shared_ptr<CaptureSession> sessionWith(std::shared_ptr<FrameSource> source) {
  auto session = CaptureSession::create();
  session->addInput(CaptureDeviceInput::create(std::make_shared<CaptureDevice>(std::move(source), "test")));
  return session;
}

TEST(CaptureSessionTest, DeliversFramesOnTheOutputQueueAndReportsStartAndStop) {
  auto session = sessionWith(grayPlayer(atRate(100)));
  NotificationLog log(*session);
  auto delegate = std::make_shared<RecordingDelegate>();
  delegate->queue = threads::DispatchQueue::createSerial("test output");
  auto output = CaptureVideoDataOutput::create();
  output->setSampleBufferDelegate(delegate, delegate->queue);
  session->addOutput(output);
  // An output already added cannot be added again.
  EXPECT_FALSE(session->canAddOutput(output));

  session->startRunning();
  EXPECT_TRUE(session->isRunning());
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return delegate->frames.load() >= 5; }, 20.0));
  EXPECT_TRUE(delegate->onQueue.load());
  session->stopRunning();
  EXPECT_FALSE(session->isRunning());
  ASSERT_TRUE(log.waitFor(2));
  EXPECT_EQ(log.names, (std::vector<std::string>{kCaptureSessionDidStartRunningNotification,
                                                 kCaptureSessionDidStopRunningNotification}));
  EXPECT_TRUE(log.mainThread);
  // Because clearing the delegate waits for a callback in progress, no frame can be counted after
  // `seen` is taken.
  const int seen = delegate->frames.load();
  output->setSampleBufferDelegate({}, delegate->queue);  // waits for a running callback
  EXPECT_EQ(delegate->frames.load(), seen);
}

// At 200 fps a frame comes every 5 ms, but the delegate takes 30 ms. Frames that arrive while it
// is busy are counted as dropped rather than queued, so the delegate sees fewer frames than the
// player delivered.
TEST(CaptureSessionTest, LateFramesAreDroppedWhileTheDelegateIsBusy) {
  auto player = grayPlayer(atRate(200));
  auto session = sessionWith(player);
  auto delegate = std::make_shared<RecordingDelegate>();
  delegate->delay = std::chrono::milliseconds(30);
  auto output = CaptureVideoDataOutput::create();
  output->setSampleBufferDelegate(delegate, threads::DispatchQueue::createSerial("slow output"));
  session->addOutput(output);
  session->startRunning();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return delegate->frames.load() >= 4; }, 20.0));
  session->stopRunning();
  EXPECT_GT(output->droppedFrameCount(), 0u);
  EXPECT_LT(std::uint64_t(delegate->frames.load()), player->framesDelivered());
}

// With no input or a busy camera, starting fails with a single notification, the error. A source
// that fails after 3 frames first reports the start and then the error, hence two notifications.
TEST(CaptureSessionTest, MissingBusyOrFailingCamerasAreRuntimeErrors) {
  struct Case {
    const char* name;
    std::shared_ptr<FrameSource> source;  // null: no input at all
    int code;
    bool runsFirst;
  };
  FileFrameSource::Options busy;
  busy.startError = captureError(kCaptureErrorDeviceBusy, "The camera is in use.", "test");
  const std::vector<Case> cases = {
      {"no input", nullptr, kCaptureErrorNoInput, false},
      {"busy", grayPlayer(busy), kCaptureErrorDeviceBusy, false},
      {"fails while running", grayPlayer(atRate(100, 3)), kCaptureErrorDeviceFailed,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto session = c.source ? sessionWith(c.source) : CaptureSession::create();
    NotificationLog log(*session);
    session->startRunning();
    const std::size_t expected = c.runsFirst ? 2 : 1;
    ASSERT_TRUE(log.waitFor(expected));
    EXPECT_EQ(log.names.back(), kCaptureSessionRuntimeErrorNotification);
    // Exactly one error is expected, in the capture domain and with a description; afterwards the
    // session is not running.
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0].domain(), kCaptureErrorDomain);
    EXPECT_EQ(log.errors[0].code(), c.code);
    EXPECT_FALSE(log.errors[0].localizedDescription().empty());
    EXPECT_FALSE(session->isRunning());
  }
}

// Interruption stops the source, so its count freezes. After the interruption ends, the count must
// pass the frozen count plus 2. The notifications are logged as start, interrupted, ended, then
// stop, so the middle two sit at indices 1 and 2.
TEST(CaptureSessionTest, InterruptionStopsAndResumesTheSource) {
  auto player = grayPlayer(atRate(100));
  auto session = sessionWith(player);
  NotificationLog log(*session);
  session->startRunning();
  session->interrupt();
  EXPECT_TRUE(session->isInterrupted());
  const auto frozen = player->framesDelivered();
  session->endInterruption();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return player->framesDelivered() > frozen + 2; }, 20.0));
  session->stopRunning();
  ASSERT_TRUE(log.waitFor(4));
  EXPECT_EQ(log.names[1], kCaptureSessionWasInterruptedNotification);
  EXPECT_EQ(log.names[2], kCaptureSessionInterruptionEndedNotification);
}

// The torch can be set only while the configuration lock is held, and only to a mode listed in the
// options (Off or On). A second lock attempt fails with DeviceBusy. A second unlock returns false.
TEST(CaptureDeviceTest, TorchAndFocusNeedTheConfigurationLockAndSupport) {
  FileFrameSource::Options options;
  options.torchModes = {TorchMode::Off, TorchMode::On};
  auto player = grayPlayer(options);
  CaptureDevice device(player, "test");
  EXPECT_FALSE(device.setTorchMode(TorchMode::On));  // not locked
  ASSERT_TRUE(device.lockForConfiguration());
  base::Error error;
  EXPECT_FALSE(device.lockForConfiguration(&error));  // one holder at a time
  EXPECT_EQ(error.code(), kCaptureErrorDeviceBusy);
  EXPECT_TRUE(device.setTorchMode(TorchMode::On));
  EXPECT_EQ(player->torchMode(), TorchMode::On);
  EXPECT_FALSE(device.isTorchModeSupported(TorchMode::Auto));
  EXPECT_FALSE(device.setTorchMode(TorchMode::Auto));
  EXPECT_FALSE(device.setFocusMode(FocusMode::ContinuousAutoFocus));  // unsupported
  EXPECT_TRUE(device.unlockForConfiguration());
  EXPECT_FALSE(device.unlockForConfiguration());

  // A null device gives no input and reports DeviceNotAvailable.
  EXPECT_EQ(CaptureDeviceInput::create(nullptr, &error), nullptr);
  EXPECT_EQ(error.code(), kCaptureErrorDeviceNotAvailable);
}

// The provider is asked only for video: audio still gives null. The previous provider is restored
// so later tests see it.
TEST(CaptureDeviceTest, DefaultDeviceComesFromTheInstalledProvider) {
  auto device = std::make_shared<CaptureDevice>(grayPlayer(), "provided");
  auto previous = CaptureDevice::setDefaultDeviceProvider([device] { return device; });
  EXPECT_EQ(CaptureDevice::defaultDeviceWithMediaType(MediaType::Video), device);
  EXPECT_EQ(CaptureDevice::defaultDeviceWithMediaType(MediaType::Audio), nullptr);
  CaptureDevice::setDefaultDeviceProvider(previous);
}

// The video gravity is carried over to the layer's contents gravity, and the shown contents take
// the player's 64-pixel width.
TEST(CaptureVideoPreviewLayerTest, ShowsTheSessionsFrames) {
  auto session = sessionWith(grayPlayer(atRate(60)));
  auto preview = CaptureVideoPreviewLayer::layerWithSession(session);
  preview->setVideoGravity(VideoGravity::ResizeAspectFill);
  EXPECT_EQ(preview->contentsGravity(), ui::ContentsGravity::ResizeAspectFill);
  session->startRunning();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return preview->framesShown() >= 2; }, 20.0));
  session->stopRunning();
  EXPECT_EQ(preview->contents().pixelWidth(), 64);
}

}  // namespace
}  // namespace platform::device

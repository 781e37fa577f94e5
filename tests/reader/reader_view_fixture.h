// Set-up of the reader view tests: a headless screen with one window, a
// camera that is a frame player (installed as the default device), and a
// delegate that records what the view tells it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/log.h"
#include "platform/device/capture_device.h"
#include "platform/device/frame_source_file.h"
#include "platform/threads/run_loop.h"
#include "platform/ui/displays/headless_display.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/window.h"
#include "reader/bc_reader_view.h"
#include "tests/reader/reader_fixtures.h"

namespace courier::reader::testing {

// Holds one delegate callback. texts, types and bounds are parallel, with one entry per symbol in
// the set's order.
struct ReadResult {
  std::vector<std::string> texts;
  std::vector<zbar_symbol_type_t> types;
  std::vector<platform::graphics::Rect> bounds;
  std::shared_ptr<BCFrameImage> image;
};

class RecordingReaderDelegate : public BCReaderViewDelegate {
 public:
  void readerViewDidReadSymbols(BCReaderView&, const std::shared_ptr<BCSymbolSet>& symbols,
                                const std::shared_ptr<BCFrameImage>& image) override {
    // Every callback must arrive on the main thread; this is checked on each call.
    EXPECT_TRUE(platform::threads::RunLoop::isMainThread());
    ReadResult result;
    // A null symbol set still records a read with empty vectors, so reads counts callbacks, not
    // symbols.
    if (symbols) {
      for (const auto& symbol : *symbols) {
        // Data that is not text gets a placeholder, so the three vectors stay aligned.
        result.texts.push_back(symbol->data().value_or("<not UTF-8>"));
        result.types.push_back(symbol->type());
        result.bounds.push_back(symbol->bounds());
      }
    }
    result.image = image;
    reads.push_back(std::move(result));
  }
  void readerViewDidStart(BCReaderView&) override { ++starts; }
  void readerViewDidStopWithError(BCReaderView&, const std::optional<platform::base::Error>& error) override {
    stops.push_back(error);
  }
  // Flattens the texts of every read in the order they were delivered.
  std::vector<std::string> allTexts() const {
    std::vector<std::string> all;
    for (const auto& r : reads) all.insert(all.end(), r.texts.begin(), r.texts.end());
    return all;
  }
  std::vector<ReadResult> reads;
  int starts = 0;
  std::vector<std::optional<platform::base::Error>> stops;
};

class ReaderViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The shared application is reset here and again in TearDown, so no state carries over between
    // tests.
    platform::ui::Application::sharedApplication().resetForTesting();
    display_ = std::make_unique<platform::ui::HeadlessDisplay>(platform::graphics::Size{320, 480}, 1);
    window_ = platform::ui::View::create<platform::ui::Window>();
    window_->makeKeyAndVisible();
    // The provider reads device_ each time it is called, so a useCamera or useNoCamera call after
    // SetUp decides what the next view gets. With no camera it returns null.
    previousProvider_ = platform::device::CaptureDevice::setDefaultDeviceProvider([this] { return device_; });
    previousSink_ = platform::base::setLogSink([this](const std::string& line) { logLines_.push_back(line); });
    delegate_ = std::make_shared<RecordingReaderDelegate>();
  }

  void TearDown() override {
    if (view_) {
      // The view is stopped and detached first. The short loop run then lets pending main-thread
      // callbacks finish while the delegate, provider and log sink are still in place.
      view_->stop();
      view_->removeFromSuperview();
      view_.reset();
    }
    runFor([] { return false; }, 0.05);
    platform::device::CaptureDevice::setDefaultDeviceProvider(previousProvider_);
    platform::base::setLogSink(previousSink_);
    window_->setHidden(true);
    window_.reset();
    display_.reset();
    platform::ui::Application::sharedApplication().resetForTesting();
  }

  // The camera the next view gets: a player of `frames` (each repeated
  // `repeat` times) at `fps`.
  std::shared_ptr<platform::device::FileFrameSource> useCamera(
      std::vector<std::shared_ptr<platform::device::PixelBuffer>> frames, int repeat = 1,
      platform::device::FileFrameSource::Options options = {}) {
    // A rate of exactly 30 fps is played at 60; any other rate is kept.
    if (options.framesPerSecond == 30) options.framesPerSecond = 60;
    std::vector<std::shared_ptr<platform::device::PixelBuffer>> sequence;
    // With repeat 2, frames {A, B} become A, A, B, B, and the generator returns nullptr from index
    // 4 on.
    for (const auto& f : frames) sequence.insert(sequence.end(), std::size_t(repeat), f);
    player_ = std::make_shared<platform::device::FileFrameSource>(
        [sequence](std::uint64_t i) { return i < sequence.size() ? sequence[i] : nullptr; }, options);
    // Each call replaces both the player and the device.
    device_ = std::make_shared<platform::device::CaptureDevice>(player_, "test camera");
    return player_;
  }
  void useNoCamera() {
    player_.reset();
    device_.reset();
  }

  // A reader view as the scan screen sets it up, in the window.
  std::shared_ptr<BCReaderView> makeView(bool asTheScanScreen = true) {
    view_ = BCReaderView::create();
    view_->setFrame({{0, 0}, {320, 426}});
    window_->addSubview(view_);
    view_->setReaderDelegate(delegate_);
    if (asTheScanScreen) {
      // Applies the scan screen's settings: torch mode 0, no pinch zoom, no tracking box, and I25
      // disabled in the scanner.
      view_->setTorchMode(0);
      view_->setAllowsPinchZoom(false);
      view_->setTracksSymbols(false);
      view_->scanner()->setSymbology(ZBAR_I25, ZBAR_CFG_ENABLE, 0);
    }
    return view_;
  }

  // Runs the main loop until `done` (or the time is up); the result of done().
  template <class F>
  bool runFor(F done, double seconds = 20.0) {
    return platform::threads::RunLoop::main().runUntil(done, seconds);
  }
  bool waitForReads(std::size_t count) {
    // count is compared against callbacks, not against symbols read.
    return runFor([&] { return delegate_->reads.size() >= count; });
  }
  // Waits until the player has played every frame, then lets results land.
  void waitForPlayerEnd(std::uint64_t frames) {
    ASSERT_TRUE(runFor([&] { return player_->framesDelivered() >= frames; }));
    // The predicate is never true, so the loop runs the full 0.3 s and lets results from the last
    // frames reach the delegate.
    runFor([] { return false; }, 0.3);
  }

  std::unique_ptr<platform::ui::HeadlessDisplay> display_;
  std::shared_ptr<platform::ui::Window> window_;
  std::shared_ptr<platform::device::FileFrameSource> player_;
  std::shared_ptr<platform::device::CaptureDevice> device_;
  std::shared_ptr<RecordingReaderDelegate> delegate_;
  std::shared_ptr<BCReaderView> view_;
  std::vector<std::string> logLines_;

 private:
  // Saved in SetUp and put back in TearDown.
  platform::device::CaptureDevice::Provider previousProvider_;
  platform::base::LogSink previousSink_;
};

}  // namespace courier::reader::testing

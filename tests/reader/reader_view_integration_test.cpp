// The whole reader as the scan screen uses it, fed by the frame player:
// each new symbol once with its text, type and bounds; the crop; I25 off;
// start, stop and restart; cameras that are missing, busy or fail.
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "platform/capture_ui/capture_video_preview_layer.h"
#include "platform/graphics/context.h"
#include "tests/reader/reader_view_fixture.h"

namespace courier::reader::testing {
namespace {

namespace g = platform::graphics;
namespace device = platform::device;

TEST_F(ReaderViewTest, DeliversEachNewSymbolOnceWithTextTypeAndBounds) {
  const g::Point at{220, 150};
  auto qr = frame({{qrCodeImage("CAB-0001"), at}});
  auto ean = frame({{barcodeImage("590123412345", "ean13"), {150, 180}}});
  auto code128 = frame({{barcodeImage("WB-77-X", "128"), {120, 180}}});
  // Each code stays in view until the reader has delivered it (a reader
  // slowed by a busy machine skips frames), then 20 frames more, in which it
  // must not be delivered with every frame.
  const std::vector<std::shared_ptr<device::PixelBuffer>> codes{qr, ean, code128};
  auto shown = std::make_shared<std::atomic<std::size_t>>(0);
  useCamera({qr});
  player_->setGenerator([codes, shown](std::uint64_t) { return codes[shown->load()]; });
  auto view = makeView();
  view->start();
  const auto readCodes = [&] {  // different codes read so far
    const std::vector<std::string> texts = delegate_->allTexts();
    return std::set<std::string>(texts.begin(), texts.end()).size();
  };
  for (std::size_t i = 0; i < codes.size(); ++i) {
    ASSERT_TRUE(runFor([&] { return readCodes() > i; })) << ::testing::PrintToString(delegate_->allTexts());
    const std::uint64_t seen = player_->framesDelivered();
    ASSERT_TRUE(runFor([&] { return player_->framesDelivered() >= seen + 20; }));
    if (i + 1 < codes.size()) shown->store(i + 1);
  }
  // zbar reads a code again once it has not seen it for two seconds, and a
  // machine busy enough can starve the reader that long: a code may come a
  // second time, never once a frame.
  const std::vector<std::string> texts = delegate_->allTexts();
  std::vector<std::size_t> firstReads;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i == 0 || texts[i] != texts[i - 1]) firstReads.push_back(i);
  }
  std::vector<std::string> codesRead;
  for (std::size_t i : firstReads) codesRead.push_back(texts[i]);
  ASSERT_EQ(codesRead, (std::vector<std::string>{"CAB-0001", "5901234123457", "WB-77-X"}))
      << ::testing::PrintToString(texts);
  EXPECT_LE(texts.size(), 2 * codesRead.size()) << ::testing::PrintToString(texts);
  ASSERT_EQ(delegate_->reads.size(), texts.size());
  EXPECT_EQ(delegate_->reads[firstReads[0]].types, std::vector<zbar_symbol_type_t>{ZBAR_QRCODE});
  EXPECT_EQ(delegate_->reads[firstReads[1]].types, std::vector<zbar_symbol_type_t>{ZBAR_EAN13});
  EXPECT_EQ(delegate_->reads[firstReads[2]].types, std::vector<zbar_symbol_type_t>{ZBAR_CODE128});
  const g::Rect bounds = delegate_->reads[0].bounds.at(0);
  EXPECT_TRUE(g::contains(g::Rect{{at.x - 2, at.y - 2}, {200, 200}}, bounds.origin));
  // The frame's picture, turned for the portrait device.
  const auto& image = delegate_->reads[0].image;
  ASSERT_TRUE(image);
  EXPECT_EQ(image->orientation(), g::ImageOrientation::Right);
  EXPECT_EQ(image->size(), (g::Size{480, 640}));
  EXPECT_FALSE(image->image().isNull());
  EXPECT_EQ(delegate_->starts, 1);
}

TEST_F(ReaderViewTest, OnlyCodesInsideTheScanCropAreRead) {
  // The camera image's x axis runs down a portrait view: the crop's left
  // half of the image holds "inside".
  auto both = frame({{qrCodeImage("inside"), {60, 170}}, {qrCodeImage("outside"), {480, 170}}});
  useCamera({both});
  // The picture stays until "inside" is read, then 40 frames more in which
  // "outside" must not be (a busy machine's reader skips frames).
  player_->setGenerator([both](std::uint64_t) { return both; });
  auto view = makeView();
  view->setZoom(1.0);
  view->setScanCrop({{0, 0}, {0.5, 1}});
  view->layoutIfNeeded();  // the crop reaches the capture reader at layout
  view->start();
  ASSERT_TRUE(waitForReads(1));
  const std::uint64_t seen = player_->framesDelivered();
  ASSERT_TRUE(runFor([&] { return player_->framesDelivered() >= seen + 40; }));
  EXPECT_EQ(delegate_->allTexts(), std::vector<std::string>{"inside"});
  EXPECT_LE(view->effectiveCrop().size.width, 0.5);
}

TEST_F(ReaderViewTest, TheScanCropHoldsFromTheFirstFrameWithoutALayoutPass) {
  // The scan screen starts the reader while building its views: frames
  // scanned before the main loop lays out again keep to the crop too.
  auto both = frame({{qrCodeImage("inside"), {60, 170}}, {qrCodeImage("outside"), {480, 170}}});
  useCamera({both}, 40);
  auto view = makeView();
  view->setZoom(1.0);
  view->setScanCrop({{0, 0}, {0.5, 1}});
  view->start();
  // The main loop stays still until the camera has played every frame.
  while (player_->framesDelivered() < 40) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  waitForPlayerEnd(40);
  EXPECT_EQ(delegate_->allTexts(), std::vector<std::string>{"inside"});
}

TEST_F(ReaderViewTest, InterleavedTwoOfFiveIsOffAsTheScanScreenHasIt) {
  auto i25 = frame({{barcodeImage("12345670", "i25"), {150, 180}}});
  auto qr = frame({{qrCodeImage("after i25"), {200, 150}}});
  useCamera({i25});
  // 20 frames of the i25 code, then the QR code until it is read.
  player_->setGenerator([i25, qr](std::uint64_t index) { return index < 20 ? i25 : qr; });
  makeView()->start();
  ASSERT_TRUE(waitForReads(1));
  const std::uint64_t seen = player_->framesDelivered();
  ASSERT_TRUE(runFor([&] { return player_->framesDelivered() >= seen + 20; }));
  EXPECT_EQ(delegate_->allTexts(), std::vector<std::string>{"after i25"});
}

TEST_F(ReaderViewTest, StopAndRestartReadTheSameCodeAgain) {
  auto qr = frame({{qrCodeImage("again"), {200, 150}}});
  device::FileFrameSource::Options looping;
  useCamera({qr}, 1, looping);
  auto view = makeView();
  view->start();
  view->start();  // once
  ASSERT_TRUE(waitForReads(1));
  ASSERT_TRUE(runFor([&] { return view->isRunning(); }));
  view->stop();
  ASSERT_TRUE(runFor([&] { return delegate_->stops.size() == 1; }));
  EXPECT_FALSE(delegate_->stops[0].has_value());
  EXPECT_FALSE(view->isRunning());
  view->stop();  // nothing more
  view->start();
  ASSERT_TRUE(waitForReads(2));
  EXPECT_EQ(delegate_->allTexts(), (std::vector<std::string>{"again", "again"}));
  EXPECT_EQ(delegate_->starts, 2);
}

TEST_F(ReaderViewTest, MissingOrBusyCamerasAreReportedAndLogged) {
  struct Case {
    const char* name;
    bool camera;
    int code;
  };
  for (const Case& c : {Case{"no camera", false, device::kCaptureErrorNoInput},
                        Case{"busy camera", true, device::kCaptureErrorDeviceBusy}}) {
    SCOPED_TRACE(c.name);
    delegate_ = std::make_shared<RecordingReaderDelegate>();
    logLines_.clear();
    if (c.camera) {
      device::FileFrameSource::Options busy;
      busy.startError = device::captureError(device::kCaptureErrorDeviceBusy, "The camera is in use.",
                                             "Another program holds it.");
      useCamera({frame({})}, 1, busy);
    } else {
      useNoCamera();
    }
    auto view = makeView();
    view->start();
    ASSERT_TRUE(runFor([&] { return !delegate_->stops.empty(); }));
    ASSERT_TRUE(delegate_->stops[0].has_value());
    EXPECT_EQ(delegate_->stops[0]->code(), c.code);
    EXPECT_FALSE(view->isStarted());
    EXPECT_EQ(view->captureReader()->state(), 0u);
    ASSERT_EQ(logLines_.size(), 1u);
    EXPECT_EQ(logLines_[0].rfind("BCReaderView: ERROR during capture: ", 0), 0u) << logLines_[0];
    view->stop();
    view_->removeFromSuperview();
    view_.reset();
  }
}

TEST_F(ReaderViewTest, AfterACameraFailureTheNextStartReadsTheSameCodeAgain) {
  auto qr = frame({{qrCodeImage("still there"), {200, 150}}});
  device::FileFrameSource::Options failing;
  failing.failAfterFrames = 40;
  useCamera({qr}, 1, failing);
  auto view = makeView();
  view->start();
  ASSERT_TRUE(runFor([&] { return !delegate_->stops.empty(); }));
  ASSERT_EQ(delegate_->reads.size(), 1u);
  ASSERT_TRUE(delegate_->stops[0].has_value());
  EXPECT_EQ(delegate_->stops[0]->code(), device::kCaptureErrorDeviceFailed);
  EXPECT_FALSE(view->isStarted());
  EXPECT_FALSE(view->isLocked());
  EXPECT_FALSE(device_->isLockedForConfiguration());
  EXPECT_EQ(view->captureReader()->state(), 0u);

  view->start();  // enables the reader afresh: its cache is emptied
  ASSERT_TRUE(waitForReads(2));
  EXPECT_EQ(delegate_->allTexts(), (std::vector<std::string>{"still there", "still there"}));
}

}  // namespace
}  // namespace courier::reader::testing

namespace courier::reader::testing {
namespace {

TEST_F(ReaderViewTest, PreviewShowsTheCameraPictureTurnedForPortrait) {
  // A dark band over the image's first 160 columns: in a portrait view the
  // image's x axis runs down the view, so the band is at the top.
  platform::graphics::Context band(platform::graphics::Size{160, 480}, 1.0, true);
  band.setFillColor(platform::graphics::Color{0, 0, 0, 1});
  band.fillRect({{0, 0}, {160, 480}});
  device::FileFrameSource::Options looping;
  useCamera({frame({{band.makeImage(), {0, 0}}})}, 1, looping);
  auto view = makeView();
  view->start();
  auto preview = std::dynamic_pointer_cast<device::CaptureVideoPreviewLayer>(view->preview());
  ASSERT_TRUE(preview);
  ASSERT_TRUE(runFor([&] { return preview->framesShown() >= 2 && view->imageSize().width == 640; }));
  view->layoutIfNeeded();
  const platform::graphics::Image shot = display_->snapshotView(view);
  display_->writeSnapshot("reader_view_preview");
  const double top = shot.pixelColor(160, 20).red;
  const double bottom = shot.pixelColor(160, 400).red;
  EXPECT_LT(top, 0.2);
  EXPECT_GT(bottom, 0.8);
}

}  // namespace
}  // namespace courier::reader::testing

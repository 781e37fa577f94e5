// The reader view's own logic: class cluster, zoom, layout and crop maths,
// pinch densities, tracking, result orientation, torch and device locking.
#include <map>
#include <numbers>

#include "platform/threads/clock.h"
#include "platform/ui/layers/animation.h"
#include "reader/bc_image.h"
#include "reader/bc_image_scanner.h"
#include "tests/reader/reader_view_fixture.h"

namespace courier::reader::testing {
namespace {

namespace g = platform::graphics;
namespace ui = platform::ui;
namespace device = platform::device;

// A view of the application's own kind (not camera-backed).
class PlainReaderView : public BCReaderView {
 public:
  using BCReaderView::BCReaderView;
};

// Remembers the last value set for each configuration.
class RecordingScanner : public BCImageScanner {
 public:
  void setSymbology(int symbology, int config, int value) override {
    BCImageScanner::setSymbology(symbology, config, value);
    settings[{symbology, config}] = value;
  }
  std::map<std::pair<int, int>, int> settings;
};

void expectRect(const g::Rect& actual, const g::Rect& expected) {
  EXPECT_NEAR(actual.origin.x, expected.origin.x, 1e-4);
  EXPECT_NEAR(actual.origin.y, expected.origin.y, 1e-4);
  EXPECT_NEAR(actual.size.width, expected.size.width, 1e-4);
  EXPECT_NEAR(actual.size.height, expected.size.height, 1e-4);
}

TEST_F(ReaderViewTest, CreateMakesTheCameraViewAndSubclassesThemselves) {
  useCamera({frame({})});
  auto view = makeView(false);
  EXPECT_TRUE(std::dynamic_pointer_cast<BCReaderViewImpl>(view));
  EXPECT_EQ(view->scanCrop(), (g::Rect{{0, 0}, {1, 1}}));
  EXPECT_EQ(view->zoom(), 1.25);
  EXPECT_EQ(view->torchMode(), 2);
  EXPECT_TRUE(view->tracksSymbols());
  EXPECT_TRUE(view->allowsPinchZoom());
  EXPECT_EQ(view->scanner(), view->captureReader()->scanner());

  auto plain = BCReaderView::create<PlainReaderView>();
  EXPECT_TRUE(std::dynamic_pointer_cast<PlainReaderView>(plain));
  EXPECT_EQ(plain->captureReader(), nullptr);
}

TEST_F(ReaderViewTest, ZoomIsClampedAndAnEqualValueDoesNotLayOutAgain) {
  useCamera({frame({})});
  auto view = makeView(false);
  view->setZoom(0.5);
  EXPECT_EQ(view->zoom(), 1.0);
  view->setZoom(3);
  EXPECT_EQ(view->zoom(), 2.0);
  view->layoutIfNeeded();
  view->setZoom(2.0);
  EXPECT_FALSE(view->needsLayout());
}

TEST_F(ReaderViewTest, EffectiveCropFollowsZoomAndTheVisiblePartOfTheImage) {
  useCamera({frame({})});
  auto view = makeView(false);
  view->setImageSize({640, 480});
  view->layoutIfNeeded();
  // Zoom 1.25: the centre 80 % along the limiting axis, clipped to what the
  // 320 x 426 view shows along the other.
  const double fx = 426 * 1.2 / 640;
  expectRect(view->effectiveCrop(), {{(1 - fx) / 2, 0.1}, {fx, 0.8}});
  EXPECT_NEAR(view->imageScale(), 1.2, 1e-9);
  EXPECT_EQ(view->captureReader()->scanCrop(), view->effectiveCrop());
  EXPECT_EQ(view->overlay()->bounds().size, (g::Size{640, 480}));

  // A crop outside the visible band of a tall, narrow view stays as zoomed.
  view->setFrame({{0, 0}, {100, 400}});
  view->setZoom(2.0);
  view->setScanCrop({{0, 0}, {1, 0.2}});
  view->layoutIfNeeded();
  expectRect(view->effectiveCrop(), {{0.25, 0.25}, {0.5, 0.1}});
}

TEST_F(ReaderViewTest, PinchAcrossOneAndAHalfSwitchesTheScanDensities) {
  useCamera({frame({})});
  auto scanner = std::make_shared<RecordingScanner>();
  auto view = BCReaderView::createWithImageScanner(scanner);
  window_->addSubview(view);
  view_ = view;
  view->handlePinch(ui::GestureRecognizerState::Began, 1.0);
  view->handlePinch(ui::GestureRecognizerState::Changed, 1.3);  // 1.25 -> 1.625
  EXPECT_NEAR(view->zoom(), 1.625, 1e-9);
  EXPECT_EQ((scanner->settings[{ZBAR_NONE, ZBAR_CFG_X_DENSITY}]), 2);
  EXPECT_EQ((scanner->settings[{ZBAR_NONE, ZBAR_CFG_Y_DENSITY}]), 2);
  view->handlePinch(ui::GestureRecognizerState::Changed, 0.5);  // back to 1.0
  EXPECT_EQ(view->zoom(), 1.0);
  EXPECT_EQ((scanner->settings[{ZBAR_NONE, ZBAR_CFG_X_DENSITY}]), 3);
  scanner->settings.clear();
  view->handlePinch(ui::GestureRecognizerState::Began, 1.0);
  view->handlePinch(ui::GestureRecognizerState::Changed, 1.2);  // 1.0 -> 1.2: same side
  EXPECT_TRUE(scanner->settings.empty());
}

TEST_F(ReaderViewTest, TrackingBoxFollowsBigSymbolsOnly) {
  useCamera({frame({})});
  auto view = std::dynamic_pointer_cast<BCReaderViewImpl>(makeView(false));
  view->setImageSize({640, 480});
  view->layoutIfNeeded();
  BCImageScanner scanner;
  const auto track = [&](const g::Image& code) {
    auto image = BCImage::createWithCGImage(page({{code, {100, 100}}}));
    scanner.scanImage(*image);
    auto set = scanner.results();
    set->setFilterSymbols(false);
    view->captureReaderDidTrackSymbols(*view->captureReader(), set);
  };
  track(qrCodeImage("tiny", 1));  // within 32 x 32 pixels
  EXPECT_EQ(view->tracking()->animationForKey("tracking"), nullptr);
  track(qrCodeImage("big", 6));
  EXPECT_NE(view->tracking()->animationForKey("tracking"), nullptr);

  view->setTracksSymbols(false);  // resets: the box is gone
  EXPECT_EQ(view->tracking()->animationForKey("tracking"), nullptr);
  track(qrCodeImage("big", 6));
  EXPECT_EQ(view->tracking()->animationForKey("tracking"), nullptr);

  const g::Color before = view->trackingColor();
  view->setTrackingColor(std::nullopt);
  EXPECT_EQ(view->trackingColor(), before);
  view->setTrackingColor(g::Color{1, 0, 0, 1});
  EXPECT_EQ(view->tracking()->borderColor(), (g::Color{1, 0, 0, 1}));
}

// The target of an update: the symbol's box grown by 24 pixels a side.
g::Rect trackingTarget(const BCSymbol& symbol) {
  const g::Rect r = symbol.bounds();
  return {{r.origin.x - 24, r.origin.y - 24}, {r.size.width + 48, r.size.height + 48}};
}

// Where the "tracking" group takes the box: the end values of its bounds
// and position animations.
std::pair<g::Rect, g::Point> trackingEnd(const ui::Layer& box) {
  auto group = std::dynamic_pointer_cast<ui::AnimationGroup>(box.animationForKey("tracking"));
  std::pair<g::Rect, g::Point> end{};
  if (!group) return end;
  for (const auto& animation : group->animations()) {
    auto basic = std::dynamic_pointer_cast<ui::BasicAnimation>(animation);
    if (!basic) continue;
    if (basic->keyPath() == "bounds") end.first = std::get<g::Rect>(basic->toValue());
    if (basic->keyPath() == "position") end.second = std::get<g::Point>(basic->toValue());
  }
  return end;
}

// The box follows one symbol: a QR code replaces the best so far, another
// symbol only with a greater quality. Each update takes it three quarters
// of the way from where it is shown to the target; it fades out a second
// after the last update.
TEST_F(ReaderViewTest, TrackingBoxMovesThreeQuartersOfTheWayToTheBestSymbol) {
  platform::threads::ScopedTestClock clock;
  useCamera({frame({})});
  auto view = std::dynamic_pointer_cast<BCReaderViewImpl>(makeView(false));
  view->setImageSize({640, 480});
  view->layoutIfNeeded();
  // A QR code (quality 1) and a tall linear code that many scan lines read.
  BCImageScanner scanner;
  auto image = BCImage::createWithCGImage(
      page({{barcodeImage("9780201379624", "ean13", 3, 150), {20, 280}}, {qrCodeImage("cabinet", 6), {400, 40}}}));
  scanner.scanImage(*image);
  auto set = scanner.results();
  set->setFilterSymbols(false);
  std::vector<std::shared_ptr<BCSymbol>> symbols(set->begin(), set->end());
  ASSERT_EQ(symbols.size(), 2u);
  ASSERT_NE(symbols[0]->type(), symbols[1]->type());
  ASSERT_NE(symbols[0]->quality(), symbols[1]->quality());
  // Whichever order the decoder gives, the second symbol is the best: a QR
  // code after the linear one, or the linear one of greater quality after
  // the QR code. Taking the first, the QR code or the best quality always
  // would each pick the other one in one of the two orders.
  const BCSymbol& best = *symbols[1];
  ASSERT_TRUE(best.type() == 64 || best.quality() > symbols[0]->quality());
  const g::Rect target = trackingTarget(best);
  const g::Point middle{target.origin.x + target.size.width / 2, target.origin.y + target.size.height / 2};

  const auto& box = *view->tracking();
  g::Point p0 = box.position();
  const g::Rect b0 = box.bounds();
  view->captureReaderDidTrackSymbols(*view->captureReader(), set);
  auto [bounds, position] = trackingEnd(box);
  EXPECT_NEAR(position.x, (3 * middle.x + p0.x) / 4, 1e-6);
  EXPECT_NEAR(position.y, (3 * middle.y + p0.y) / 4, 1e-6);
  EXPECT_NEAR(bounds.size.width, (3 * target.size.width + b0.size.width) / 4, 1e-6);
  EXPECT_NEAR(bounds.size.height, (3 * target.size.height + b0.size.height) / 4, 1e-6);

  // The next update starts where the box is shown: a quarter of the way left.
  clock->advance(0.3);
  const auto shown = box.presentationLayer();
  EXPECT_NEAR(shown->position().x, position.x, 1e-6);
  EXPECT_NEAR(shown->opacity(), 1.0, 1e-6);
  p0 = shown->position();
  view->captureReaderDidTrackSymbols(*view->captureReader(), set);
  auto next = trackingEnd(box).second;
  EXPECT_NEAR(next.x, (3 * middle.x + p0.x) / 4, 1e-6);
  EXPECT_NEAR(next.y, (3 * middle.y + p0.y) / 4, 1e-6);
  EXPECT_LT(std::abs(next.x - middle.x), std::abs(position.x - middle.x));

  clock->advance(0.75);
  EXPECT_NEAR(box.presentationLayer()->opacity(), 0.5, 1e-6);
  clock->advance(0.3);
  EXPECT_NEAR(box.presentationLayer()->opacity(), 0.0, 1e-6);
}

TEST_F(ReaderViewTest, ResultPictureIsTurnedForTheDeviceOrTheLastInterfaceOrientation) {
  useCamera({frame({})});
  auto view = std::dynamic_pointer_cast<BCReaderViewImpl>(makeView(false));
  const auto deliver = [&] {
    auto result = BCCVImage::create();
    result->setPixelBuffer(device::PixelBuffer::createNV12(64, 48));
    view->captureReaderDidReadNewSymbolsFromImage(*view->captureReader(), result);
    return delegate_->reads.back().image->orientation();
  };
  auto previous = bcSetDeviceOrientationProvider([] { return 5; });  // face up
  EXPECT_EQ(deliver(), g::ImageOrientation::Right);
  view->willRotateToInterfaceOrientation(3, 0);
  EXPECT_EQ(deliver(), g::ImageOrientation::Down);
  bcSetDeviceOrientationProvider([] { return 3; });
  EXPECT_EQ(deliver(), g::ImageOrientation::Up);
  bcSetDeviceOrientationProvider([] { return 2; });
  EXPECT_EQ(deliver(), g::ImageOrientation::Left);
  bcSetDeviceOrientationProvider(previous);

  // Without a delegate the result is dropped before any conversion.
  view->setReaderDelegate({});
  auto result = BCCVImage::create();
  auto buffer = device::PixelBuffer::createNV12(64, 48);
  result->setPixelBuffer(buffer);
  view->captureReaderDidReadNewSymbolsFromImage(*view->captureReader(), result);
  result->waitUntilConverted();
  EXPECT_EQ(result->rgbBuffer(), nullptr);
  EXPECT_EQ(result->pixelBuffer(), buffer);
}

TEST_F(ReaderViewTest, TorchFollowsTheModeWhileRunningAndLockingIsRetried) {
  device::FileFrameSource::Options options;
  options.torchModes = {device::TorchMode::Off, device::TorchMode::On};
  options.focusModes = {device::FocusMode::ContinuousAutoFocus};
  auto player = useCamera({frame({})}, 1, options);
  ASSERT_TRUE(device_->lockForConfiguration());  // someone else holds it
  auto view = makeView(false);
  view->setTorchMode(1);
  view->start();
  ASSERT_TRUE(runFor([&] { return delegate_->starts == 1; }));
  EXPECT_FALSE(view->isLocked());
  device_->unlockForConfiguration();
  ASSERT_TRUE(runFor([&] { return view->isLocked(); }));  // the retry every 0.5 s
  EXPECT_EQ(player->torchMode(), device::TorchMode::On);
  EXPECT_EQ(player->focusMode(), device::FocusMode::ContinuousAutoFocus);
  view->setTorchMode(0);
  EXPECT_EQ(player->torchMode(), device::TorchMode::Off);
  view->setTorchMode(2);  // unsupported: stored, the device keeps its mode
  EXPECT_EQ(view->torchMode(), 2);
  EXPECT_EQ(player->torchMode(), device::TorchMode::Off);
  view->stop();
  ASSERT_TRUE(runFor([&] { return !view->isRunning(); }));
  EXPECT_FALSE(device_->isLockedForConfiguration());
}

TEST_F(ReaderViewTest, FrameRateBadgeShowsTheMeasuredRate) {
  useCamera({frame({})}, 1, {});
  auto view = makeView(false);
  view->setShowsFPS(true);
  EXPECT_FALSE(view->fpsView()->isHidden());
  view->start();
  EXPECT_EQ(view->fpsLabel()->text(), "--- fps ");
  ASSERT_TRUE(runFor([&] { return view->fpsLabel()->text() != "--- fps "; }));
  EXPECT_NE(view->fpsLabel()->text().find("fps "), std::string::npos);
  view->setShowsFPS(false);
  EXPECT_TRUE(view->fpsView()->isHidden());
}

}  // namespace
}  // namespace courier::reader::testing

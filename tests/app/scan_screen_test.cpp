// Scanning a cabinet's QR code (the camera plays a picture made by qrencode)
// through to collecting the cabinet, against the stand-in service.
#include <gtest/gtest.h>

#include "app/cy_http.h"
#include "app/platform_services.h"
#include "app/rv_image_cache.h"
#include "app/rv_add_cabinet.h"
#include "app/rv_cabinet_controller.h"
#include "app/rv_main_tab_bar_controller.h"
#include "app/rv_sweep_controller.h"
#include "platform/device/capture_device.h"
#include "platform/device/frame_source_file.h"
#include "platform/threads/clock.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/controllers/tab_bar_controller.h"
#include "platform/ui/controls/button.h"
#include "reader/bc_image.h"
#include "reader/bc_image_scanner.h"
#include "reader/bc_symbol.h"
#include "tests/app/logged_in_fixture.h"
#include "tests/app/screen_driver.h"
#include "tests/reader/reader_fixtures.h"

namespace courier::app::testing {
namespace {

namespace device = platform::device;
using courier::reader::testing::frame;
using courier::reader::testing::qrCodeImage;

TEST(ScannedTextTest, ReReadsAShiftJISReadingWhoseBytesAreUTF8) {
  const struct {
    const char* name;
    std::string scanned;
    std::string handed;
  } cases[] = {
      {"cabinet id", "LZ3002", "LZ3002"},
      {"digits", "0123456789", "0123456789"},
      {"empty", "", ""},
      // UTF-8 "é" (C3 A9) mistaken for two half-width katakana.
      {"single-byte reading", "ﾃｩ", "é"},
      // UTF-8 "阳光花园" read as Shift-JIS kanji and katakana.
      {"double-byte reading", "髦ｳ蜈芽干蝗ｭ", "阳光花园"},
      {"Shift-JIS bytes that are no UTF-8 stay", "ｱ", "ｱ"},
      {"genuine Japanese stays", "日本", "日本"},
      {"Chinese outside Shift-JIS stays", "阳光花园", "阳光花园"},
  };
  // Plain readings and the empty string pass unchanged. A reading is replaced only when its
  // Shift-JIS bytes form valid UTF-8; genuine Japanese, and Chinese that has no Shift-JIS form,
  // are left as they are.
  for (const auto& c : cases) EXPECT_EQ(rereadScannedText(c.scanned), c.handed) << c.name;
}

class ScanScreenTest : public LoggedInTest {
 protected:
  void SetUp() override {
    LoggedInTest::SetUp();
    // The provider reads device_ each time it is called, so a camera set by cameraShows after
    // SetUp is still the one handed out.
    previousProvider_ = device::CaptureDevice::setDefaultDeviceProvider([this] { return device_; });
    RVMainTabBarController::resetMainForTesting();
    main_ = RVMainTabBarController::getMain();
    root_->presentViewController(main_, false);
    display_->settle();
  }
  void TearDown() override {
    // The previous provider is restored before the base teardown, and the main tab bar is reset
    // again afterwards so the next test builds a fresh one.
    device::CaptureDevice::setDefaultDeviceProvider(previousProvider_);
    LoggedInTest::TearDown();
    RVMainTabBarController::resetMainForTesting();
  }
  // The camera plays the QR code of `text` inside the scan window, looping.
  void cameraShows(const std::string& text, platform::graphics::Point origin = {150, 150}) {
    device::FileFrameSource::Options options;
    options.framesPerSecond = 30;
    options.torchModes = {device::TorchMode::Off, device::TorchMode::On};
    auto picture = frame({{qrCodeImage(text, 4), origin}});
    // The frame source ignores the frame number and returns the same picture every time, so the
    // code shows for as long as the camera runs.
    auto player = std::make_shared<device::FileFrameSource>([picture](std::uint64_t) { return picture; }, options);
    device_ = std::make_shared<device::CaptureDevice>(player, "test camera");
  }
  std::shared_ptr<RVSweepController> openScan() {
    auto sweep = ui::ViewController::create<RVSweepController>();
    // The screen is presented without animation and the display settled, so it is fully on screen
    // when returned.
    main_->presentViewController(sweep, false);
    display_->settle();
    return sweep;
  }

  device::CaptureDevice::Provider previousProvider_;
  std::shared_ptr<device::CaptureDevice> device_;
  std::shared_ptr<RVMainTabBarController> main_;
};

TEST_F(ScanScreenTest, ScannedCabinetIsShownCollectedAndBothScreensClose) {
  cameraShows("LZ3002");
  // Starting on tab 2 makes the later switch to the cabinet tab (0) observable.
  main_->setSelectIdx(2);
  auto sweep = openScan();
  EXPECT_EQ(sweep->navLabel()->text(), "扫一扫");
  // 320 x 568 screen: reader (0, 64, 320, 504), window (50, 40, 220, 220).
  const auto crop = sweep->zReaderView()->scanCrop();
  // The crop is normalised to the reader and has its axes swapped. x comes from the window's top
  // (40) over the reader height (504), about 0.079. y comes from the window's left (50) over the
  // reader width (320), about 0.156.
  EXPECT_DOUBLE_EQ(crop.origin.x, 40.0 / 504);
  EXPECT_DOUBLE_EQ(crop.origin.y, 50.0 / 320);
  EXPECT_DOUBLE_EQ(crop.size.width, 220.0 / 504);
  EXPECT_DOUBLE_EQ(crop.size.height, 220.0 / 320);

  ASSERT_TRUE(runUntil([&] { return sweep->presentedViewController() != nullptr; }));
  auto add = std::dynamic_pointer_cast<RVAddCabinet>(sweep->presentedViewController());
  ASSERT_TRUE(add);
  EXPECT_EQ(add->qrcodeStr(), std::optional<std::string>("LZ3002"));
  EXPECT_FALSE(sweep->zReaderView()->isStarted()) << "the reader stops while covered";
  // The scan timer is cleared along with stopping the reader.
  EXPECT_FALSE(sweep->scanTimer());
  ASSERT_TRUE(waitForRequests("/courierController/cabinetDetail", 1));
  EXPECT_EQ(pairValue(requestsTo("/courierController/cabinetDetail")[0]["query"], "lockerId").stringValue(), "LZ3002");
  ASSERT_TRUE(runUntil([&] { return !add->lbl22()->text().empty(); }));
  EXPECT_EQ(add->lbl12()->text(), "金桥新村");
  EXPECT_EQ(add->lbl22()->text(), "LZ3002");
  EXPECT_EQ(add->lbl32()->text(), "金桥新村2号楼下");
  ASSERT_TRUE(runUntil([&] { return !hud()->isVisible(); }));
  display_->writeSnapshot("add_cabinet_screen");

  // The saved-cabinet count is taken first, so the check below holds for however many cabinets
  // were seeded.
  const std::size_t savedBefore = cyHttp::sharedCache()[kSessionUserCabinet].count();
  add->onAddCabinet();
  ASSERT_TRUE(waitForRequests("/courierController/addMySaveCabinet", 1));
  const Value sent = requestsTo("/courierController/addMySaveCabinet")[0]["query"];
  EXPECT_EQ(pairValue(sent, "userId").stringValue(), "1001");
  EXPECT_EQ(pairValue(sent, "lockerId").stringValue(), "LZ3002");
  ASSERT_TRUE(runUntil([&] { return main_->presentedViewController() == nullptr; })) << "scan and add close together";
  EXPECT_EQ(main_->tabC()->selectedIndex(), 0u) << "the cabinet tab shows";
  const Value& saved = cyHttp::sharedCache()[kSessionUserCabinet];
  ASSERT_EQ(saved.count(), savedBefore + 1) << "the reply's list replaces the saved cabinets";
  // The new cabinet is appended at the end, at index savedBefore.
  EXPECT_EQ(saved[savedBefore]["lockerId"].stringValue(), "LZ3002");

  // The seeded saved cabinets come back for the other tests.
  root_->get("/courierController/delMySaveCabinet",
             Value::dictionary({{"userId", 1001}, {"lockerId", "LZ3002"}}));
  ASSERT_TRUE(runUntil([&] { return root_->replies.size() == 1; }));
}

// Whether the screen shows the application's teal at `p` (points), also
// under the masks' light shade.
bool tealAt(const g::Image& shot, g::Point p) {
  // Points are turned into pixels with the snapshot's scale. A colour counts as teal when green
  // and blue each exceed red by more than 0.25; for example (0.1, 0.6, 0.6) passes and white (1,
  // 1, 1) does not.
  const g::Color c = shot.pixelColor(static_cast<int>(p.x * shot.scale()), static_cast<int>(p.y * shot.scale()));
  return c.green - c.red > 0.25 && c.blue - c.red > 0.25;
}

TEST_F(ScanScreenTest, TheScanWindowShowsItsCornersAndTheLineMoves) {
  // The code lies outside the window, so no add-cabinet screen covers the view while it is
  // checked.
  cameraShows("LZ3002", {420, 20});
  main_->setSelectIdx(2);
  auto sweep = ui::ViewController::create<RVSweepController>();
  main_->presentViewController(sweep, false);
  // The timer is stopped before settling, so the line stays at its starting position for the
  // snapshot.
  sweep->stopTimer();  // the line is moved by hand below
  display_->settle();
  ASSERT_TRUE(runUntil([&] { return sweep->zReaderView()->isRunning(); }));
  display_->settle();
  // 320 x 568 screen: the window spans (50, 104) to (270, 324).
  const g::Image shot = display_->snapshot();
  const struct {
    const char* corner;
    g::Point bar1, bar2;
  } corners[] = {{"left top", {52, 115}, {60, 106}},
                 {"right top", {268, 115}, {260, 106}},
                 {"left bottom", {52, 313}, {60, 322}},
                 {"right bottom", {268, 313}, {260, 322}}};
  for (const auto& c : corners) {
    // Each corner is checked at two points, one on its vertical bar and one on its horizontal bar,
    // a few points inside the window's edge.
    EXPECT_TRUE(tealAt(shot, c.bar1) && tealAt(shot, c.bar2)) << c.corner << " corner mark";
  }
  EXPECT_FALSE(tealAt(shot, {100, 200})) << "the window is open";
  EXPECT_TRUE(tealAt(shot, {160, 106})) << "the line starts at the window's top";
  EXPECT_FALSE(tealAt(shot, {160, 326}));

  sweep->moveUpAndDownLine();
  // Moving the line is animated, so the test waits until a snapshot shows it at the bottom.
  ASSERT_TRUE(runUntil([&] { return tealAt(display_->snapshot(), {160, 326}); })) << "the line reaches the bottom";
  EXPECT_FALSE(tealAt(display_->snapshot(), {160, 106}));
  display_->writeSnapshot("scan_screen_line_at_bottom");
  sweep->onBackPrev();
  ASSERT_TRUE(runUntil([&] { return main_->presentedViewController() == nullptr; }));
}

// A code read while 扫一扫 slides in opens nothing: a Back pressed during the
// slide (by a key or a screen reader; a tap then goes nowhere) closes 扫一扫
// and only it. Without a Back, the code read again once the screen is still
// opens the add-cabinet screen, and when that goes, 扫一扫's reader runs again.
TEST_F(ScanScreenTest, ACodeReadDuringTheSlideInOpensNothingAndTheReaderRunsWheneverTheScreenShows) {
  cameraShows("LZ3002", {420, 20});  // outside the window: the decodes are handed in below
  main_->setSelectIdx(2);
  // A real symbol set is decoded once from a generated image. It is then handed straight to the
  // screen's delegate method, because the camera's code lies outside the window.
  courier::reader::BCImageScanner scanner;
  auto image = courier::reader::BCImage::createWithCGImage(qrCodeImage("LZ3002", 4));
  ASSERT_TRUE(image);
  ASSERT_EQ(scanner.scanImage(*image), 1);
  const auto decoded = scanner.results();
  ASSERT_TRUE(decoded);
  // On the test clock, each slide step advances the display by exactly the given time, in 1/60 s
  // frames.
  platform::threads::ScopedTestClock clock;
  const auto slide = [&](double seconds) { display_->step(seconds, 1.0 / 60); };

  for (const bool backDuringTheSlide : {true, false}) {
    SCOPED_TRACE(backDuringTheSlide ? "Back during the slide-in" : "no Back");
    auto sweep = ui::ViewController::create<RVSweepController>();
    main_->presentViewController(sweep, true);
    // The presentation is animated and only 0.05 s into its slide when the code is read.
    slide(0.05);
    sweep->readerViewDidReadSymbols(*sweep->zReaderView(), decoded, nullptr);
    if (backDuringTheSlide) {
      // This tap lands on the Back button's place and goes nowhere during the slide. Back is then
      // pressed directly through onBackPrev.
      display_->tap({20, 42});
      sweep->onBackPrev();
    }
    // A full second of frames passes. No screen may be put over 扫一扫 in any of them.
    for (int frame = 0; frame < 60; ++frame) {
      slide(1.0 / 60);
      ASSERT_FALSE(sweep->presentedViewController()) << "a screen was put over 扫一扫";
    }
    if (backDuringTheSlide) {
      EXPECT_FALSE(main_->presentedViewController()) << "Back closed 扫一扫";
      EXPECT_FALSE(sweep->zReaderView()->isStarted());
      continue;
    }
    // Without Back, 扫一扫 is still presented, and its reader runs once the slide has ended.
    ASSERT_EQ(main_->presentedViewController(), sweep);
    EXPECT_TRUE(sweep->zReaderView()->isStarted());
    sweep->readerViewDidReadSymbols(*sweep->zReaderView(), decoded, nullptr);
    auto add = std::dynamic_pointer_cast<RVAddCabinet>(sweep->presentedViewController());
    ASSERT_TRUE(add) << "the code read once 扫一扫 is still opens the add-cabinet screen";
    slide(0.5);
    EXPECT_FALSE(sweep->zReaderView()->isStarted()) << "the reader stops while covered";
    add->dismissViewController(true);
    slide(0.5);
    ASSERT_TRUE(sweep->isViewVisible());
    EXPECT_TRUE(sweep->zReaderView()->isStarted()) << "扫一扫 shows again: its reader runs";
    EXPECT_TRUE(sweep->scanTimer());
    sweep->onBackPrev();
    slide(0.5);
    EXPECT_FALSE(main_->presentedViewController());
  }
  // Clears any HUD left showing so that later tests do not start with one.
  hud()->forceCleanup();
}

TEST_F(ScanScreenTest, AChineseCodeTheDecoderReadsAsShiftJISReachesTheAddCabinetScreenAsWritten) {
  const std::string text = "阳光花园";
  // The decoder itself mistakes this code's UTF-8 bytes for Shift-JIS.
  {
    courier::reader::BCImageScanner scanner;
    auto image = courier::reader::BCImage::createWithCGImage(qrCodeImage(text, 4));
    ASSERT_TRUE(image);
    ASSERT_EQ(scanner.scanImage(*image), 1);
    std::optional<std::string> decoded;
    const auto results = scanner.results();
    ASSERT_TRUE(results);
    // The loop keeps the last symbol's text; with the single symbol asserted above, that is the
    // only reading.
    for (const auto& symbol : *results) decoded = symbol->data();
    ASSERT_EQ(decoded, std::optional<std::string>("髦ｳ蜈芽干蝗ｭ"));
  }
  cameraShows(text);
  main_->setSelectIdx(2);
  auto sweep = openScan();
  ASSERT_TRUE(runUntil([&] { return sweep->presentedViewController() != nullptr; }));
  auto add = std::dynamic_pointer_cast<RVAddCabinet>(sweep->presentedViewController());
  ASSERT_TRUE(add);
  // The add-cabinet screen receives the text as written, so the reading has been re-read before it
  // is handed on.
  EXPECT_EQ(add->qrcodeStr(), std::optional<std::string>(text));
  ASSERT_TRUE(waitForRequests("/courierController/cabinetDetail", 1));
  EXPECT_EQ(pairValue(requestsTo("/courierController/cabinetDetail")[0]["query"], "lockerId").stringValue(), text);
  ASSERT_TRUE(runUntil([&] { return !hud()->isVisible(); }));
}

TEST_F(ScanScreenTest, TorchLineAndLeavingWithoutACode) {
  // A code outside the scan window is not decoded.
  cameraShows("LZ3002", {420, 20});
  main_->setSelectIdx(2);
  // The line is moved by hand below: the screen's own 1 s timer stops as the
  // screen shows, before any turn of the main loop could fire it.
  auto sweep = ui::ViewController::create<RVSweepController>();
  main_->presentViewController(sweep, false);
  sweep->stopTimer();
  display_->settle();
  ASSERT_TRUE(runUntil([&] { return sweep->zReaderView()->isRunning(); }));
  display_->writeSnapshot("scan_screen");

  sweep->openLight();
  EXPECT_EQ(sweep->openButton()->currentTitle(), "关闭闪光灯");
  // Turning the torch on shows in both places: the reader's mode becomes 1 and the device's mode
  // becomes On.
  EXPECT_EQ(sweep->zReaderView()->torchMode(), 1);
  EXPECT_EQ(device_->torchMode(), device::TorchMode::On);
  sweep->openLight();
  EXPECT_EQ(sweep->openButton()->currentTitle(), "打开闪光灯");
  EXPECT_EQ(device_->torchMode(), device::TorchMode::Off);

  // The line sweeps between the window's top (40) and bottom (260).
  EXPECT_EQ(sweep->lineView()->frame().origin.y, 40);
  sweep->moveUpAndDownLine();
  EXPECT_EQ(sweep->lineView()->frame().origin.y, 260);
  sweep->moveUpAndDownLine();
  EXPECT_EQ(sweep->lineView()->frame().origin.y, 40);
  auto line = sweep->lineView();
  line->setFrame({{50, 100}, {220, 4}});
  sweep->moveUpAndDownLine();
  // Placed at y = 100, the line is at neither stop, so moveUpAndDownLine leaves it where it is.
  EXPECT_EQ(line->frame().origin.y, 100) << "off its two stops the line stays";

  sweep->openLight();
  // The torch is left on, and a full second passes with the code outside the window, so no
  // add-cabinet screen opens.
  drainMain(1.0);
  EXPECT_EQ(sweep->presentedViewController(), nullptr);
  sweep->onBackPrev();
  ASSERT_TRUE(runUntil([&] { return main_->presentedViewController() == nullptr; }));
  // Leaving the screen turns off a torch that is still on, both on the device and in the reader.
  EXPECT_EQ(device_->torchMode(), device::TorchMode::Off) << "leaving turns a lit torch off";
  EXPECT_EQ(sweep->zReaderView()->torchMode(), 0);
  EXPECT_FALSE(sweep->zReaderView()->isStarted());
  EXPECT_EQ(main_->tabC()->selectedIndex(), 2u) << "going back without a code leaves the tab alone";
  EXPECT_TRUE(requestsTo("/courierController/cabinetDetail").empty());
}

TEST_F(ScanScreenTest, WithoutACameraTheScanWindowSaysSoAndTheScreenStillWorks) {
  // With device_ reset, the provider hands out no camera.
  device_.reset();
  main_->setSelectIdx(2);
  auto sweep = openScan();
  ASSERT_TRUE(runUntil([&] { return !sweep->cameraMessage()->isHidden(); }));
  EXPECT_EQ(sweep->cameraMessage()->text(), "未检测到相机，无法扫描");
  EXPECT_TRUE(sweep->lineView()->isHidden()) << "no sweeping line over a camera that does not run";
  display_->settle();
  // The words are drawn in white inside the dark window (50, 104)-(270, 324).
  const g::Image shot = display_->snapshot();
  bool lit = false;
  // Searches the middle band of the window for any pixel whose red is above 0.8, stopping at the
  // first. The white words give such a pixel on the dark window.
  for (int y = 190; y < 240 && !lit; ++y) {
    for (int x = 60; x < 260 && !lit; ++x) {
      lit = shot.pixelColor(static_cast<int>(x * shot.scale()), static_cast<int>(y * shot.scale())).red > 0.8;
    }
  }
  EXPECT_TRUE(lit);
  display_->writeSnapshot("scan_screen_without_camera");

  // No light comes on without a camera: the button offers to turn none off.
  tapView(*display_, sweep->openButton());
  EXPECT_EQ(sweep->openButton()->currentTitle(), "打开闪光灯");
  display_->tap({20, 42});
  ASSERT_TRUE(runUntil([&] { return main_->presentedViewController() == nullptr; })) << "back leaves the screen";
}

// Minimising the window leaves the foreground as on a phone: the remote
// images are forgotten (fetched again afterwards) and the camera is handed
// back until the window is restored.
TEST_F(ScanScreenTest, MinimisingTheWindowEmptiesTheImageCacheAndPausesTheCamera) {
  // Platform services are installed so that minimising the window reaches the application state.
  installPlatformServices();
  RVImageCache::initImageCache();
  const std::string picture = "http://" + peer_->host() + "/vorrim/images/cabinet-LZ1001.png";
  auto avatar = ui::View::create<ui::ImageView>({{0, 0}, {40, 40}});
  RVImageCache::loadFromUrl(avatar, picture, "logo");
  ASSERT_TRUE(runUntil([&] { return RVImageCache::cachedImage(picture).has_value(); }));

  cameraShows("LZ3002", {420, 20});
  main_->setSelectIdx(2);
  auto sweep = openScan();
  ASSERT_TRUE(runUntil([&] { return sweep->zReaderView()->isRunning(); }));

  display_->windowMinimized();
  EXPECT_EQ(ui::Application::sharedApplication().applicationState(), ui::ApplicationState::Background);
  // Minimising empties the image cache synchronously.
  EXPECT_EQ(RVImageCache::cachedCount(), 0u);
  ASSERT_TRUE(runUntil([&] { return !sweep->zReaderView()->isRunning(); })) << "the camera is handed back";
  // The camera message stays hidden, because an interruption is not shown as a camera failure.
  EXPECT_TRUE(sweep->cameraMessage()->isHidden()) << "an interruption is no failure";

  display_->windowRestored();
  EXPECT_EQ(ui::Application::sharedApplication().applicationState(), ui::ApplicationState::Active);
  ASSERT_TRUE(runUntil([&] { return sweep->zReaderView()->isRunning(); })) << "and taken again on return";
  RVImageCache::loadFromUrl(avatar, picture, "logo");
  // The cache was emptied, so loading the same picture again starts a new download.
  EXPECT_EQ(RVImageCache::downloadCount(), 1u) << "downloaded again after the return";
  ASSERT_TRUE(runUntil([&] { return RVImageCache::cachedImage(picture).has_value(); }));
  sweep->onBackPrev();
  ASSERT_TRUE(runUntil([&] { return main_->presentedViewController() == nullptr; }));
  ui::Application::sharedApplication().setURLOpener(nullptr);
}

TEST_F(ScanScreenTest, TheCabinetTabsRightButtonOpensTheScanScreen) {
  main_->setSelectIdx(0);
  display_->settle();
  main_->cabinet()->onRightClick();
  ASSERT_TRUE(runUntil([&] { return main_->presentedViewController() != nullptr; }));
  EXPECT_TRUE(std::dynamic_pointer_cast<RVSweepController>(main_->presentedViewController()));
  // The scan screen is closed so the next test starts with nothing presented.
  main_->presentedViewController()->dismissViewController(false);
}

TEST_F(ScanScreenTest, AddCabinetBackSelectsTheCabinetTabAndAnEmptyIdSendsNothing) {
  main_->setSelectIdx(2);
  auto add = ui::ViewController::create<RVAddCabinet>();
  // With an empty id, onAddCabinet below must send nothing.
  add->setQrcodeStr(std::string());
  auto below = ui::ViewController::create<RecordingScreen>();
  main_->presentViewController(below, false);
  // add sits on top of below. Back then dismisses the whole stack presented on main_, not only
  // add.
  below->presentViewController(add, false);
  display_->settle();
  add->onAddCabinet();
  drainMain(0.3);
  EXPECT_TRUE(requestsTo("/courierController/addMySaveCabinet").empty());
  add->onBackPrev();
  ASSERT_TRUE(runUntil([&] { return main_->presentedViewController() == nullptr; }));
  // Back from the add-cabinet screen selects the cabinet tab, even though tab 2 was selected
  // before.
  EXPECT_EQ(main_->tabC()->selectedIndex(), 0u);
}

}  // namespace
}  // namespace courier::app::testing

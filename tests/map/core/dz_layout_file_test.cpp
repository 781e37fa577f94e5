// A layout file holding a reader view and a map view among plain views:
// loaded, each is the real class made through its coder path: the reader
// scans what the camera shows and the map draws tiles from the stand-in.
#include <cmath>
#include <filesystem>

#include "map/core/dz_geometry.h"
#include "platform/base/keyed_archive.h"
#include "platform/device/capture_device.h"
#include "platform/device/frame_source_file.h"
#include "platform/ui/views/view_coding.h"
#include "reader/bc_reader_view.h"
#include "reader/bc_symbol.h"
#include "tests/map/core/map_view_fixture.h"
#include "tests/reader/reader_fixtures.h"

namespace courier::map::testing {
namespace {

namespace g = platform::graphics;
namespace device = platform::device;
using platform::base::Value;

// Collects the data string of every symbol the reader reports, in the order they arrive; a symbol
// with no data is recorded as an empty string, so it still counts as a read.
class ReadingDelegate : public reader::BCReaderViewDelegate {
 public:
  void readerViewDidReadSymbols(reader::BCReaderView&, const std::shared_ptr<reader::BCSymbolSet>& symbols,
                                const std::shared_ptr<reader::BCFrameImage>&) override {
    for (const auto& symbol : *symbols) texts.push_back(symbol->data().value_or(""));
  }
  std::vector<std::string> texts;
};

// Builds one view's record as the layout loader reads it: class name, frame as [x, y, width,
// height], tag, an opaque light grey background and the child records. The tags are how the test
// finds the loaded views again.
Value viewRecord(const char* cls, g::Rect frame, long tag, Value subviews = Value::array()) {
  return Value::dictionary({{"class", cls},
                            {"frame", Value::array({frame.origin.x, frame.origin.y, frame.size.width, frame.size.height})},
                            {"tag", tag},
                            {"backgroundColor", Value::array({0.9, 0.9, 0.9, 1.0})},
                            {"subviews", std::move(subviews)}});
}

// Drops the base fixture's map and installs a camera whose file source returns the same picture at
// 30 frames a second: a QR code holding "LAYOUT-1" at (220, 150). Any reader created while the
// test runs opens that camera through the swapped default provider.
class LayoutFileTest : public MapViewTest {
 protected:
  void SetUp() override {
    MapViewTest::SetUp();
    map_->removeFromSuperview();  // the layout brings its own
    device::FileFrameSource::Options options;
    options.framesPerSecond = 30;
    auto picture = reader::testing::frame({{reader::testing::qrCodeImage("LAYOUT-1", 4), {220, 150}}});
    auto player = std::make_shared<device::FileFrameSource>([picture](std::uint64_t) { return picture; }, options);
    camera_ = std::make_shared<device::CaptureDevice>(player, "test camera");
    // The provider captures this, so the previous provider must be put back before the fixture
    // goes away; TearDown does it before the base teardown.
    previousProvider_ = device::CaptureDevice::setDefaultDeviceProvider([this] { return camera_; });
  }
  void TearDown() override {
    if (tree_) tree_->removeFromSuperview();
    tree_.reset();
    device::CaptureDevice::setDefaultDeviceProvider(previousProvider_);
    MapViewTest::TearDown();
  }

  std::shared_ptr<device::CaptureDevice> camera_;
  device::CaptureDevice::Provider previousProvider_;
  std::shared_ptr<platform::ui::View> tree_;
  courier::testing::TempDir files_{"layout-file"};
};

TEST_F(LayoutFileTest, ReaderAndMapFromALayoutFileScanAndDrawTiles) {
  const auto file = std::filesystem::path(files_.path()) / "scan_and_map.layout";
  // The reader sits under a 64-point bar and the map fills y 344 to 644, so the map's middle is at
  // (187.5, 494), the point the tile check reads later.
  const Value root = viewRecord("View", g::makeRect(0, 0, 375, 667), 0,
                                Value::array({viewRecord("View", g::makeRect(0, 0, 375, 64), 10),
                                              viewRecord("BCReaderView", g::makeRect(0, 64, 375, 280), 1),
                                              viewRecord("DZMapView", g::makeRect(0, 344, 375, 300), 2),
                                              viewRecord("View", g::makeRect(0, 644, 375, 23), 11)}));
  // The test goes on only when archiveToFile's result converts to false, which is how a write with
  // no error shows here.
  ASSERT_FALSE(platform::base::archiveToFile(Value::dictionary({{"layout", 1}, {"view", root}}), file));

  auto loaded = platform::ui::loadLayoutFile(file);
  ASSERT_TRUE(loaded) << loaded.error().description();
  tree_ = *loaded;
  window_->addSubview(tree_);
  // The casts give null if the loader made some other class than the one named in the record, so
  // the two ASSERT_TRUEs check that each record produced the real class.
  auto scanner = std::dynamic_pointer_cast<reader::BCReaderViewImpl>(tree_->viewWithTag(1));
  auto map = std::dynamic_pointer_cast<DZMapView>(tree_->viewWithTag(2));
  ASSERT_TRUE(scanner);
  ASSERT_TRUE(map);
  EXPECT_EQ(scanner->frame(), g::makeRect(0, 64, 375, 280));
  EXPECT_EQ(map->frame(), g::makeRect(0, 344, 375, 300));
  EXPECT_NEAR(map->zoomLevel(), kDZMapDefaultZoomLevel, 1e-3) << "the map's defaults";

  // The reader scans a frame of the camera.
  auto delegate = std::make_shared<ReadingDelegate>();
  scanner->setReaderDelegate(delegate);
  scanner->start();
  // Runs the main loop until a symbol has been read or the limit of 60 passes; runUntil gives
  // false on timeout.
  EXPECT_TRUE(platform::threads::RunLoop::main().runUntil([&] { return !delegate->texts.empty(); }, 60));
  scanner->stop();
  EXPECT_EQ(delegate->texts, std::vector<std::string>{"LAYOUT-1"});

  // The map draws its tiles.
  map->setDataCache(std::make_shared<DZDataCache>(0, caches_.path()));
  const g::Image shot = drawnScreen();
  const g::Point at{187.5, 494};
  // A tile at level L spans 2^(28 - L) map points, with the fractional zoom rounded up to the
  // level being drawn: a zoom of 10.1 gives level 11 and tiles of 131072 map points.
  const int level = static_cast<int>(std::ceil(map->zoomLevel()));
  const double tileMapPoints = std::ldexp(1.0, 28 - level);
  const DZMapPoint mp = DZCoordinateToMapPoint(map->convertPointToCoordinateFromView(at, window_.get()));
  const auto expected = courier::testing::tileStandinColour(static_cast<unsigned>(mp.x / tileMapPoints),
                                                            static_cast<unsigned>(mp.y / tileMapPoints), level);
  // The screen image is at scale 2, so the point (187.5, 494) is read from pixel (375, 988); the
  // 1.5 tolerance on the 0 to 255 scale absorbs rounding.
  const g::Color c = shot.pixelColor(static_cast<int>(at.x * 2), static_cast<int>(at.y * 2));
  EXPECT_NEAR(c.red * 255, expected.red, 1.5);
  EXPECT_NEAR(c.green * 255, expected.green, 1.5);
  EXPECT_NEAR(c.blue * 255, expected.blue, 1.5);
}

}  // namespace
}  // namespace courier::map::testing

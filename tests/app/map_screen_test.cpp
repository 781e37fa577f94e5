// The map screen: one cabinet centred with a purple pin and its callout.
// Tiles come from the tile stand-in and the map services talk to their
// stand-in, both on loopback.
#include <gtest/gtest.h>

#include "app/rv_map_controller.h"
#include "map/annotations/dz_annotation.h"
#include "map/annotations/dz_pin_annotation_view.h"
#include "map/controls/dz_callout_view.h"
#include "platform/device/location_source.h"
#include "platform/ui/content_views/label.h"
#include "tests/app/app_fixture.h"
#include "tests/app/test_screens.h"
#include "tests/map/services/map_services_fixture.h"
#include "tests/map/tiles/standin_fixture.h"

namespace courier::app::testing {
namespace {

// Searches the view tree depth first and returns the first DZCalloutView it meets, checking a view
// before its subviews; returns nullptr when no view in the tree is a callout.
std::shared_ptr<map::DZCalloutView> findCallout(const std::shared_ptr<ui::View>& view) {
  if (auto callout = std::dynamic_pointer_cast<map::DZCalloutView>(view)) return callout;
  for (const auto& child : view->subviews()) {
    if (auto found = findCallout(child)) return found;
  }
  return nullptr;
}

class MapScreenTest : public AppTest {
 protected:
  // The base set-up runs first, then the tile and map-service helpers are touched so they exist
  // before any map screen is built.
  void SetUp() override {
    AppTest::SetUp();
    (void)map::testing::sharedStandin();
    (void)map::testing::pointServicesAtStandin();
    // The factory hands out an empty pointer instead of a device location source for every screen
    // made in this fixture; TearDown sets an empty factory again after the base tear-down.
    platform::device::setLocationSourceFactory([] { return std::unique_ptr<platform::device::LocationSource>(); });
    // Every screen under test is presented from this root rather than shown directly, so a
    // dismissal can be checked as the root having no presented controller.
    root_ = ui::ViewController::create<RecordingScreen>();
    showRoot(root_);
  }
  void TearDown() override {
    AppTest::TearDown();
    platform::device::setLocationSourceFactory({});
  }
  // The position is set in the presentation's completion, after the map screen is on screen, and
  // settle then lets its layout and annotations run before the screen is returned.
  std::shared_ptr<RVMapController> open(const std::string& position) {
    auto screen = ui::ViewController::create<RVMapController>();
    root_->presentViewController(screen, false, [screen, position] { screen->setCurrPosition(position); });
    display_->settle();
    return screen;
  }
  std::shared_ptr<RecordingScreen> root_;
};

TEST_F(MapScreenTest, CabinetIsCentredWithAPurplePinAndItsCallout) {
  // The position reads as longitude, latitude, title, subtitle: 116.40 becomes the centre's
  // longitude and 39.91 its latitude, as the checks below show.
  auto screen = open("116.40,39.91,阳光花园,阳光花园1号楼下");
  ASSERT_TRUE(screen->mapView());
  EXPECT_EQ(screen->navLabel()->text(), "地图");
  const auto centre = screen->mapView()->centerCoordinate();
  // Compared against the float-rounded value within 1e-6, because the expected coordinate is what
  // 39.91 becomes after passing through a float.
  EXPECT_NEAR(centre.latitude, static_cast<double>(39.91f), 1e-6);
  EXPECT_NEAR(centre.longitude, static_cast<double>(116.40f), 1e-6);

  const auto annotations = screen->annotations()->annotations();
  ASSERT_EQ(annotations.size(), 1u);
  auto point = std::dynamic_pointer_cast<map::DZPointAnnotation>(annotations[0]);
  ASSERT_TRUE(point);
  EXPECT_EQ(point->title(), std::optional<std::string>("阳光花园"));
  EXPECT_EQ(point->subtitle(), std::optional<std::string>("阳光花园1号楼下"));
  EXPECT_EQ(point->coordinate().latitude, static_cast<double>(39.91f)) << "single precision, as stored";
  auto pin = std::dynamic_pointer_cast<map::DZPinAnnotationView>(screen->annotations()->viewForAnnotation(point));
  ASSERT_TRUE(pin);
  EXPECT_EQ(pin->reuseIdentifier(), kMapPinReuseIdentifier);
  EXPECT_EQ(pin->pinColor(), kMapPinColorPurple);
  EXPECT_TRUE(pin->canShowCallout());
  EXPECT_TRUE(pin->isDraggable());
  EXPECT_TRUE(pin->animatesDrop());

  // Selecting without animation and then settling puts the callout into the map view's tree, where
  // findCallout can reach it.
  screen->annotations()->selectAnnotation(point, false);
  display_->settle();
  auto callout = findCallout(screen->mapView());
  ASSERT_TRUE(callout);
  EXPECT_EQ(callout->title(), std::optional<std::string>("阳光花园"));
  EXPECT_EQ(callout->subtitle(), std::optional<std::string>("阳光花园1号楼下"));
  drainMain(1.0);
  display_->writeSnapshot("map_screen");

  // Going back must dismiss the map screen, so the root ends with nothing presented.
  screen->onBackPrev();
  EXPECT_TRUE(runUntil([&] { return root_->presentedViewController() == nullptr; }));
}

TEST_F(MapScreenTest, ShortOrCommaShiftedPositions) {
  // A community name with a comma shifts the later parts.
  auto shifted = open("116.40,39.91,阳光,花园,1号楼下");
  // Split on commas this position has five parts, so the third ("阳光") becomes the title, the
  // fourth the subtitle and the fifth is not shown.
  auto points = shifted->annotations()->annotations();
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0]->title(), std::optional<std::string>("阳光"));
  EXPECT_EQ(points[0]->subtitle(), std::optional<std::string>("花园"));
  // Dismissed and settled first, so the root is free to present the next screen.
  shifted->dismissViewController(false);
  display_->settle();

  // Fewer than four parts: no pin (and nothing read past the end).
  auto bare = open("116.40");
  // A single part gives no latitude, title or subtitle, so the screen adds no annotation at all.
  EXPECT_TRUE(bare->annotations()->annotations().empty());
}

}  // namespace
}  // namespace courier::app::testing

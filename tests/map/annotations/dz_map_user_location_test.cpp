#include "map/annotations/dz_map_user_location.h"

#include <gtest/gtest.h>

#include <cmath>

#include "map/annotations/dz_user_location_view.h"
#include "platform/graphics/context.h"
#include "platform/device/location_sources.h"
#include "platform/threads/run_loop.h"
#include "tests/map/core/map_view_fixture.h"
#include "tests/support/temp_dir.h"

namespace courier::map {
namespace {

namespace g = platform::graphics;
namespace device = platform::device;

device::Location fixAt(double latitude, double longitude, double accuracy) {
  device::Location location;
  location.coordinate = {latitude, longitude};
  location.horizontalAccuracy = accuracy;
  return location;
}

class TrackingDelegate : public testing::RecordingDelegate {
 public:
  bool answers(DZMapViewDelegateCallback c) const override {
    return testing::RecordingDelegate::answers(c) || c == DZMapViewDelegateCallback::DidUpdateUserLocation ||
           c == DZMapViewDelegateCallback::DidChangeUserTrackingMode ||
           c == DZMapViewDelegateCallback::DidFailToLocateUser;
  }
  void mapViewDidFailToLocateUserWithError(DZMapView&, const platform::base::Error& error) override {
    failures.push_back(error);
  }
  std::vector<platform::base::Error> failures;
  void mapViewDidUpdateUserLocation(DZMapView&, DZUserLocation&) override { ++updates; }
  void mapViewDidChangeUserTrackingMode(DZMapView&, int mode, bool) override { modes.push_back(mode); }
  int updates = 0;
  std::vector<int> modes;
};

class MapUserLocationTest : public testing::MapViewTest {
 protected:
  void SetUp() override {
    MapViewTest::SetUp();
    device::setLocationSourceFactory(script_->factory());
    delegate_ = tracking_;
    map_->setDelegate(tracking_);
    map_->setZoomLevel(15);
    settleEvents();
    annotations_ = DZMapAnnotations::attach(map_);
    user_ = DZMapUserLocation::attach(map_, annotations_, device::LocationManager::create());
  }
  void TearDown() override {
    user_->setShowsUserLocation(false);
    user_.reset();
    annotations_.reset();
    MapViewTest::TearDown();
  }
  void push(const device::Location& location) {
    script_->push(location);
    platform::threads::RunLoop::main().runUntilIdle();
    settleEvents();
  }

  std::shared_ptr<device::LocationScript> script_ = device::LocationScript::create();
  std::shared_ptr<TrackingDelegate> tracking_ = std::make_shared<TrackingDelegate>();
  std::shared_ptr<DZMapAnnotations> annotations_;
  std::shared_ptr<DZMapUserLocation> user_;
};

TEST_F(MapUserLocationTest, ShownAndFollowedFromAScriptedSource) {
  script_->setHeadingAvailable(false);
  user_->setUserTrackingMode(DZUserTrackingModeFollowWithHeading);
  EXPECT_EQ(user_->userTrackingMode(), DZUserTrackingModeFollow) << "no heading: following only";
  EXPECT_EQ(tracking_->modes, std::vector<int>{DZUserTrackingModeFollow});
  EXPECT_TRUE(user_->showsUserLocation());
  EXPECT_TRUE(script_->locationRunning());

  push(fixAt(31.2304, 121.4737, -1));  // not a valid fix: nothing happens
  EXPECT_EQ(tracking_->updates, 0);
  EXPECT_FALSE(user_->userLocation()->location());

  push(fixAt(31.2304, 121.4737, 30));
  EXPECT_EQ(tracking_->updates, 1);
  auto view = std::dynamic_pointer_cast<DZUserLocationView7>(annotations_->viewForAnnotation(user_->userLocation()));
  ASSERT_TRUE(view) << "the user location gets the layer-drawn dot";
  EXPECT_TRUE(user_->isUserLocationVisible());
  const LocationCoordinate2D shifted = DZUserLocation::offsetCoordinate({31.2304, 121.4737});
  EXPECT_DOUBLE_EQ(user_->userLocation()->coordinate().latitude, shifted.latitude);
  EXPECT_NEAR(map_->centerCoordinate().latitude, shifted.latitude, 1e-6) << "followed";
  EXPECT_NEAR(map_->centerCoordinate().longitude, shifted.longitude, 1e-6);
  const g::Point dot = view->superview()->convertPointTo(view->center(), window_.get());
  EXPECT_NEAR(dot.x, 187.5, 1);
  EXPECT_NEAR(dot.y, 333.5, 1);
  // Tilting on screen: at once when not animated, an animation otherwise.
  view->updatePitchAngle(30, false, 0.4);
  EXPECT_EQ(view->baseLayer()->animationForKey("transform"), nullptr);
  view->updatePitchAngle(45, true, 0.4);
  auto tilt = view->baseLayer()->animationForKey("transform");
  ASSERT_TRUE(tilt);
  EXPECT_DOUBLE_EQ(tilt->duration(), 0.4);
  EXPECT_EQ(view->baseLayer()->transform(), g::makeRotation3D(45 * M_PI / 180, 1, 0, 0));
  DZUserLocationRepresentation pictured;
  pictured.image = platform::graphics::Context(g::Size{30, 30}, 1).makeImage();
  user_->updateUserLocationRepresentation(&pictured);
  EXPECT_TRUE(view->innerBaseLayer()->isHidden()) << "restyled with the application's image";

  // Moving on: the map follows; a pan by code drops the following.
  push(fixAt(31.2404, 121.4837, 30));
  const LocationCoordinate2D next = DZUserLocation::offsetCoordinate({31.2404, 121.4837});
  EXPECT_NEAR(map_->centerCoordinate().latitude, next.latitude, 1e-6);
  // The ring (sized once the dot has its view) is 2 x 30 m across in points.
  const double pointsPerMeter = std::pow(2.0, 15 - 20) / DZMetersPerMapPointAtLatitude(next.latitude);
  ASSERT_TRUE(view->ringLayer()->path());
  EXPECT_NEAR(view->ringLayer()->path()->boundingBox().size.width, 60 * pointsPerMeter, 0.01);
  map_->setZoomLevel(16);
  settleEvents();
  EXPECT_NEAR(view->ringLayer()->path()->boundingBox().size.width, 120 * pointsPerMeter, 0.01) << "resized by the zoom";
  user_->decreaseUserTrackingMode();
  EXPECT_EQ(user_->userTrackingMode(), DZUserTrackingModeNone);
  push(fixAt(31.2504, 121.4937, 30));
  EXPECT_NEAR(map_->centerCoordinate().latitude, next.latitude, 1e-6) << "no longer followed";

  // The user location is not removed by the public calls; switching off removes it.
  annotations_->removeAnnotation(user_->userLocation());
  EXPECT_TRUE(annotations_->manager().containsAnnotation(user_->userLocation()));
  user_->setShowsUserLocation(false);
  EXPECT_FALSE(annotations_->manager().containsAnnotation(user_->userLocation()));
  EXPECT_FALSE(script_->locationRunning());
}

TEST_F(MapUserLocationTest, LocationFailuresGoToTheErrorLogAndTheDelegate) {
  courier::testing::TempDir logs("user-location-log");
  auto analytics = DZAnalytics::create(logs.path() + "/DZAnalyticsLog");
  analytics->setLogEnabled(true);
  user_->setAnalytics(analytics);
  user_->setShowsUserLocation(true);
  script_->fail(platform::base::Error("kCLErrorDomain", 0, "The location is unknown."));
  ASSERT_TRUE(platform::threads::RunLoop::main().runUntil([&] { return !tracking_->failures.empty(); }, 60));
  EXPECT_EQ(tracking_->failures[0].localizedDescription(), "The location is unknown.");
  analytics->logQueue()->syncBarrier([] {});  // the entry is saved on the log queue
  EXPECT_EQ(analytics->countOfLogsWithType(DZLogTypeError), 1u);
  EXPECT_EQ(analytics->countOfLogsWithType(DZLogTypeEvent), 0u);
}

}  // namespace
}  // namespace courier::map

/*
 * Tests DZMapUserLocation attached to a map together with DZMapAnnotations and fed by a scripted
 * location source that SetUp installs as the device's factory. Each push hands a fix to the
 * script, runs the main run loop until idle and settles map events, so delegate counts and map
 * state can be read straight after. TrackingDelegate records location updates, tracking-mode
 * changes and failures. The tests cover following, the dot view and its accuracy ring, turning the
 * map by heading and device orientation, logging of failures, callouts that scroll the map, and
 * location manager settings. TearDown switches showing off before releasing the objects.
 */
#include "map/annotations/dz_map_user_location.h"

#include <gtest/gtest.h>

#include <cmath>

#include "map/annotations/dz_user_location_view.h"
#include "map/annotations/dz_annotation.h"
#include "platform/graphics/context.h"
#include "platform/ui/layers/animation.h"
#include "platform/ui/views/application.h"
#include "platform/ui/layers/layer.h"
#include "platform/ui/content_views/label.h"
#include "platform/device/device.h"
#include "platform/device/location_sources.h"
#include "platform/threads/run_loop.h"
#include "tests/map/core/map_view_fixture.h"
#include "tests/support/temp_dir.h"

namespace courier::map {
namespace {

namespace g = platform::graphics;
namespace device = platform::device;

// Only coordinate and horizontal accuracy are set; the first test passes a negative accuracy as a
// fix that must be ignored.
device::Location fixAt(double latitude, double longitude, double accuracy) {
  device::Location location;
  location.coordinate = {latitude, longitude};
  location.horizontalAccuracy = accuracy;
  return location;
}

class TrackingDelegate : public testing::RecordingDelegate {
 public:
  bool answers(DZMapViewDelegateCallback c) const override {
    // Adds the three user-location callbacks to those the recording base answers.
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

// Root controller that allows, and autorotates to, every orientation, so turning the device also
// turns the interface.
class AnyOrientationRoot : public platform::ui::ViewController {
 public:
  platform::ui::InterfaceOrientationMask supportedInterfaceOrientations() const override {
    return platform::ui::kInterfaceOrientationMaskAll;
  }
  bool shouldAutorotateToInterfaceOrientation(platform::ui::InterfaceOrientation) const override { return true; }
};

class MapUserLocationTest : public testing::MapViewTest {
 protected:
  void SetUp() override {
    MapViewTest::SetUp();
    // Installed before the attach below creates its location manager, so that manager reads from
    // this script.
    device::setLocationSourceFactory(script_->factory());
    delegate_ = tracking_;
    map_->setDelegate(tracking_);
    map_->setZoomLevel(15);
    settleEvents();
    annotations_ = DZMapAnnotations::attach(map_);
    user_ = DZMapUserLocation::attach(map_, annotations_, device::LocationManager::create());
  }
  void TearDown() override {
    // Switching off first removes the user location annotation and stops the script's updates, as
    // the first test checks.
    user_->setShowsUserLocation(false);
    user_.reset();
    annotations_.reset();
    MapViewTest::TearDown();
  }
  // After the script receives the fix, the run loop delivers it and settleEvents drains the map's
  // resulting region events.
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
  // With no heading available, FollowWithHeading falls back to Follow and only that mode is
  // reported; the call also turns showing on and starts location updates.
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
  // The dot must come back as a DZUserLocationView7; a failed cast leaves null and fails the
  // assertion.
  auto view = std::dynamic_pointer_cast<DZUserLocationView7>(annotations_->viewForAnnotation(user_->userLocation()));
  ASSERT_TRUE(view) << "the user location gets the layer-drawn dot";
  EXPECT_TRUE(user_->isUserLocationVisible());
  // The shown coordinate is the raw fix passed through offsetCoordinate, so comparisons use the
  // shifted value rather than the pushed numbers.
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
  // The model transform holds the final 45-degree turn about the x axis straight away; the
  // animation only presents the change.
  EXPECT_EQ(view->baseLayer()->transform(), g::makeRotation3D(45 * M_PI / 180, 1, 0, 0));
  DZUserLocationRepresentation pictured;
  pictured.image = platform::graphics::Context(g::Size{30, 30}, 1).makeImage();
  // A representation carrying an image hides the inner base layer.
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
  // One step down from Follow reaches None.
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
  // A temporary directory holds the analytics log file for this test.
  courier::testing::TempDir logs("user-location-log");
  auto analytics = DZAnalytics::create(logs.path() + "/DZAnalyticsLog");
  analytics->setLogEnabled(true);
  user_->setAnalytics(analytics);
  user_->setShowsUserLocation(true);
  script_->fail(platform::base::Error("kCLErrorDomain", 0, "The location is unknown."));
  // Waits on the main run loop until the delegate has a failure, with a limit of 60.
  ASSERT_TRUE(platform::threads::RunLoop::main().runUntil([&] { return !tracking_->failures.empty(); }, 60));
  EXPECT_EQ(tracking_->failures[0].localizedDescription(), "The location is unknown.");
  analytics->logQueue()->syncBarrier([] {});  // the entry is saved on the log queue
  // The failure is logged as exactly one error entry and no event entry.
  EXPECT_EQ(analytics->countOfLogsWithType(DZLogTypeError), 1u);
  EXPECT_EQ(analytics->countOfLogsWithType(DZLogTypeEvent), 0u);
}

TEST_F(MapUserLocationTest, TheDotsCalloutSaysWhereAndACalloutNeedingRoomMovesTheMapAsAProgrammaticMove) {
  user_->setUserTrackingMode(DZUserTrackingModeFollow);
  push(fixAt(31.2304, 121.4737, 30));
  auto dot = annotations_->viewForAnnotation(user_->userLocation());
  ASSERT_TRUE(dot);
  display_->tap(dot->superview()->convertPointTo(dot->center(), window_.get()));
  display_->step(1);  // the single tap waits for the double tap to fail
  auto callout = annotations_->annotationContainerView().calloutView();
  ASSERT_TRUE(callout && callout->superview().get() == dot.get()) << "a tap on the dot opens its callout";
  // The dot's callout carries the expected current-position title text.
  EXPECT_EQ(std::dynamic_pointer_cast<platform::ui::Label>(callout->titleViewOrDefault())->text(), "当前位置");

  // A pin just below the top edge: its callout would stick out above the
  // map, so the map scrolls down to make room, animated, as one change.
  settleEvents();
  // Counts taken after settling, so only changes caused by the selection are measured.
  const int will = tracking_->willChange;
  const int did = tracking_->didChange;
  const g::Point c = map_->convertCoordinateToPointToView(map_->centerCoordinate(), map_.get());
  auto pin = std::make_shared<DZPointAnnotation>();
  // Thirty points from the top, the callout above the pin would begin at a negative y.
  pin->setCoordinate(map_->convertPointToCoordinateFromView(g::Point{c.x, 30}, map_.get()));
  pin->setTitle("北京站");
  annotations_->addAnnotation(pin);
  auto pinView = annotations_->viewForAnnotation(pin);
  ASSERT_TRUE(pinView);
  pinView->setCanShowCallout(true);
  const DZMapPoint before = map_->centerMapPoint();
  annotations_->selectAnnotation(pin, true);
  // The change begins during selectAnnotation itself, animated, and later steps add no second
  // begin.
  EXPECT_EQ(tracking_->willChange, will + 1) << "heard when the scroll begins";
  EXPECT_TRUE(tracking_->lastWillAnimated);
  display_->step(1);
  settleEvents();
  EXPECT_EQ(tracking_->willChange, will + 1);
  EXPECT_EQ(tracking_->didChange, did + 1);
  EXPECT_TRUE(tracking_->lastDidAnimated);
  // A smaller centre y shows content that lay above, moving the map down.
  EXPECT_LT(map_->centerMapPoint().y, before.y) << "the map moved down to show the callout";
  EXPECT_EQ(map_->centerMapPoint().x, before.x);
  EXPECT_EQ(user_->userTrackingMode(), DZUserTrackingModeNone) << "a programmatic move drops the following";
  EXPECT_EQ(tracking_->modes.back(), DZUserTrackingModeNone);
  const g::Rect bubble = callout->convertRectTo(callout->bounds(), map_.get());
  EXPECT_GE(bubble.origin.y, 0) << "the callout now fits";
}

TEST_F(MapUserLocationTest, FollowingWithHeadingTurnsTheMapAgainstTheHeading) {
  script_->setHeadingAvailable(true);
  user_->setUserTrackingMode(DZUserTrackingModeFollowWithHeading);
  ASSERT_EQ(user_->userTrackingMode(), DZUserTrackingModeFollowWithHeading);
  EXPECT_TRUE(script_->headingRunning());
  push(fixAt(31.2304, 121.4737, 30));
  device::Heading heading;
  heading.trueHeading = 30;
  heading.magneticHeading = 28;
  heading.headingAccuracy = 5;
  script_->pushHeading(heading);
  platform::threads::RunLoop::main().runUntilIdle();
  display_->step(0.5);  // turned over 0.1 s
  settleEvents();
  // A true heading of 30 turns the map to 360 − 30 = 330 degrees.
  EXPECT_NEAR(map_->rotateDegree(), 330, 1e-9) << "the heading points up";
  auto view = std::dynamic_pointer_cast<DZUserLocationView>(annotations_->viewForAnnotation(user_->userLocation()));
  ASSERT_TRUE(view);
  heading.headingAccuracy = 0;  // not a valid heading: nothing turns
  heading.trueHeading = 90;
  script_->pushHeading(heading);
  platform::threads::RunLoop::main().runUntilIdle();
  display_->step(0.5);
  EXPECT_NEAR(map_->rotateDegree(), 330, 1e-9);
  // Back to following only: the map turns north up again.
  user_->setUserTrackingMode(DZUserTrackingModeFollow);
  display_->step(0.5);
  settleEvents();
  EXPECT_NEAR(map_->rotateDegree(), 0, 1e-9);
  // Leaving FollowWithHeading also stops the script's heading updates.
  EXPECT_FALSE(script_->headingRunning());
}

TEST_F(MapUserLocationTest, LocationManagerSettingsPassThrough) {
  // Each setter is read back both from the manager and from user_, so the two agree.
  device::LocationManager& manager = user_->locationManager();
  user_->setDistanceFilter(25);
  user_->setDesiredAccuracy(100);
  user_->setHeadingFilter(5);
  user_->setPausesLocationUpdatesAutomatically(true);
  EXPECT_EQ(manager.distanceFilter(), 25);
  EXPECT_EQ(user_->distanceFilter(), 25);
  EXPECT_EQ(manager.desiredAccuracy(), 100);
  EXPECT_EQ(user_->desiredAccuracy(), 100);
  EXPECT_EQ(manager.headingFilter(), 5);
  EXPECT_EQ(user_->headingFilter(), 5);
  EXPECT_TRUE(manager.pausesLocationUpdatesAutomatically());
  EXPECT_TRUE(user_->pausesLocationUpdatesAutomatically());
}

// The device lies flat with its portrait top toward 30 degrees and is turned
// on the spot; the interface follows (its root allows every orientation).
// Whatever side is up on the screen, the map turns so that the direction that
// side faces points up.
TEST_F(MapUserLocationTest, TurningTheDeviceTurnsTheMapToTheHeadingTheScreensTopFaces) {
  window_->setRootViewController(platform::ui::ViewController::create<AnyOrientationRoot>());
  script_->setHeadingAvailable(true);
  // With no heading filter, each heading the loop pushes is delivered.
  user_->setHeadingFilter(device::kHeadingFilterNone);
  user_->setUserTrackingMode(DZUserTrackingModeFollowWithHeading);
  // A compass before the first position knows no true north (-1): the map
  // stays as it is rather than turning by that -1.
  device::Heading compass;
  // Only the magnetic heading is set, so the true heading stays at a negative value, as the
  // assertions below expect.
  compass.magneticHeading = 30;
  compass.headingAccuracy = 5;
  script_->pushHeading(compass);
  platform::threads::RunLoop::main().runUntilIdle();
  display_->step(0.5);
  settleEvents();
  ASSERT_TRUE(user_->userLocation()->heading());
  EXPECT_LT(user_->userLocation()->heading()->trueHeading, 0);
  EXPECT_EQ(map_->rotateDegree(), 0);
  // With a fix in hand, later headings carry a true heading.
  push(fixAt(31.2304, 121.4737, 30));
  device::Heading alongTheDevicesTop;
  alongTheDevicesTop.trueHeading = 30;
  alongTheDevicesTop.magneticHeading = 30;
  alongTheDevicesTop.headingAccuracy = 5;
  const struct {
    device::DeviceOrientation turned;
    double screenTopFaces;  // degrees from true north
  } turns[] = {
      {device::DeviceOrientation::LandscapeLeft, 120},       // top to the left: its right side is up, east of it
      {device::DeviceOrientation::PortraitUpsideDown, 210},  // its bottom is up
      {device::DeviceOrientation::LandscapeRight, 300},      // top to the right: its left side is up
      {device::DeviceOrientation::Portrait, 30},
  };
  // Each orientation adds the angle of the screen side that is now up: 30 + 90 = 120, 30 + 180 =
  // 210, 30 + 270 = 300, and portrait leaves 30. The map turns to 360 minus that, with fmod
  // folding a negative rotation into 0–360.
  for (const auto& turn : turns) {
    device::Device::current().setOrientation(turn.turned);
    script_->pushHeading(alongTheDevicesTop);
    platform::threads::RunLoop::main().runUntilIdle();
    display_->step(0.5);  // turned over 0.1 s
    settleEvents();
    ASSERT_TRUE(user_->userLocation()->heading());
    EXPECT_NEAR(user_->userLocation()->heading()->trueHeading, turn.screenTopFaces, 1e-9) << int(turn.turned);
    EXPECT_NEAR(std::fmod(map_->rotateDegree() + 360, 360.0), 360 - turn.screenTopFaces, 1e-9) << int(turn.turned);
  }
  user_->setUserTrackingMode(DZUserTrackingModeFollow);  // north up again before the map goes
  display_->step(0.5);
  settleEvents();
}

TEST_F(MapUserLocationTest, TheAccuracyRingFollowsAZoomAnimatedOnlyAsItSettles) {
  user_->setUserTrackingMode(DZUserTrackingModeFollow);
  push(fixAt(31.2304, 121.4737, 30));
  auto view = std::dynamic_pointer_cast<DZUserLocationView>(annotations_->viewForAnnotation(user_->userLocation()));
  ASSERT_TRUE(view);
  // Earlier animations are removed, so only those caused by the zoom below are seen.
  view->ringLayer()->removeAllAnimations();
  // Steps of a zoom under way resize the ring at once.
  map_->setZoomLevel(16, true);
  display_->step(0.05);
  EXPECT_TRUE(map_->mapScrollView().isZooming());
  EXPECT_EQ(view->ringLayer()->animationForKey("pathAnimation"), nullptr);
  display_->step(1);
  settleEvents();
  // The settling step after a pinch (the scroll view no longer zooming, the
  // map's zoom not yet ended) animates it over the scroll animation's length.
  auto bounds = platform::ui::BasicAnimation::animationWithKeyPath("bounds");
  bounds->setDuration(0.45);
  map_->mapScrollView().layer()->addAnimation(bounds, "bounds");
  // The map's scroll view callbacks are called directly, mimicking the step after a pinch.
  map_->scrollViewWillBeginZooming(map_->mapScrollView(), nullptr);
  map_->scrollViewDidZoom(map_->mapScrollView());
  auto ring = view->ringLayer()->animationForKey("pathAnimation");
  ASSERT_TRUE(ring);
  EXPECT_DOUBLE_EQ(ring->duration(), 0.45);
  // Ends the zoom and removes the added animation, leaving the scroll view as it was.
  map_->scrollViewDidEndZooming(map_->mapScrollView(), nullptr, map_->mapScrollView().zoomScale());
  map_->mapScrollView().layer()->removeAnimationForKey("bounds");
}

}  // namespace
}  // namespace courier::map

// The location manager over a scripted source: authorisation, updates on
// the main thread through the distance and heading filters, errors, and no
// invented position when there is no source.

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "platform/device/location_manager.h"
#include "platform/device/location_sources.h"
#include "platform/device/magnetic_model.h"
#include "platform/threads/run_loop.h"

namespace platform::device {
namespace {

// Tests the location manager against a scripted source that the fixture installs through
// setLocationSourceFactory, so every LocationManager::create in a test reads from script_. The
// script plays the platform: it sets the authorisation answers, pushes locations, headings and
// errors, and records what the manager asked of it. The manager queues each report to the main run
// loop, so a test pushes, calls drain, and then reads what Recorder collected from the delegate
// callbacks. Filters and the heading orientation are set on the manager before the pushes they
// should shape.
struct Recorder : LocationManagerDelegate {
  std::vector<Location> locations;
  std::vector<std::optional<Location>> previous;
  std::vector<Heading> headings;
  std::vector<base::Error> errors;
  std::vector<AuthorizationStatus> statuses;
  // Set only by location callbacks: it starts true and stays false once any location update
  // arrives off the main thread.
  bool allOnMain = true;

  void locationManagerDidUpdateToLocation(LocationManager&, const Location& l,
                                          const std::optional<Location>& old) override {
    allOnMain = allOnMain && threads::RunLoop::isMainThread();
    locations.push_back(l);
    previous.push_back(old);
  }
  void locationManagerDidUpdateHeading(LocationManager&, const Heading& h) override { headings.push_back(h); }
  void locationManagerDidFailWithError(LocationManager&, const base::Error& e) override { errors.push_back(e); }
  void locationManagerDidChangeAuthorizationStatus(LocationManager&, AuthorizationStatus s) override {
    statuses.push_back(s);
  }
};

// The timestamp is now, so every fix looks current; the accuracy defaults to 5.
Location at(double latitude, double longitude, double accuracy = 5) {
  Location l;
  l.coordinate = {latitude, longitude};
  l.horizontalAccuracy = accuracy;
  l.timestamp = base::now();
  return l;
}

// Sets true and magnetic heading alike, so an orientation turn can be checked against either one.
Heading toward(double degrees) {
  Heading h;
  h.trueHeading = h.magneticHeading = degrees;
  h.headingAccuracy = 5;
  return h;
}

class LocationManagerTest : public ::testing::Test {
 protected:
  // TearDown clears the factory so tests without this fixture do not inherit the script.
  void SetUp() override { setLocationSourceFactory(script_->factory()); }
  void TearDown() override { setLocationSourceFactory(nullptr); }
  // Reports from the source are delivered only when the main loop runs; this runs it until nothing
  // is queued, so the assertions that follow see every callback.
  void drain() { threads::RunLoop::main().runUntilIdle(); }

  std::shared_ptr<LocationScript> script_ = LocationScript::create();
  Recorder recorder_;
};

TEST_F(LocationManagerTest, AuthorisationIsAskedAndAnswered) {
  // The status starts as NotDetermined and any request is answered with AuthorizedWhenInUse; the
  // delegate hears one change even though two requests reach the script.
  script_->setAuthorization(AuthorizationStatus::NotDetermined, AuthorizationStatus::AuthorizedWhenInUse);
  auto manager = LocationManager::create();
  manager->setDelegate(&recorder_);
  EXPECT_EQ(manager->authorizationStatus(), AuthorizationStatus::NotDetermined);
  manager->requestAlwaysAuthorization();
  manager->requestWhenInUseAuthorization();  // already answered: no second change
  drain();
  EXPECT_EQ(manager->authorizationStatus(), AuthorizationStatus::AuthorizedWhenInUse);
  EXPECT_EQ(recorder_.statuses, std::vector<AuthorizationStatus>{AuthorizationStatus::AuthorizedWhenInUse});
  EXPECT_EQ(script_->authorizationRequests(), 2);
}

TEST_F(LocationManagerTest, UpdatesPassTheDistanceFilterOnTheMainThread) {
  auto manager = LocationManager::create();
  manager->setDelegate(&recorder_);
  manager->setDesiredAccuracy(kLocationAccuracyBestForNavigation);
  manager->setDistanceFilter(50);
  EXPECT_EQ(script_->desiredAccuracy(), kLocationAccuracyBestForNavigation);
  // Pushed before startUpdatingLocation, so the manager must ignore it.
  script_->push(at(39.9, 116.4));  // not started: nothing
  drain();
  EXPECT_TRUE(recorder_.locations.empty());

  manager->startUpdatingLocation();
  EXPECT_TRUE(script_->locationRunning());
  // Pushing from another thread checks that callbacks are moved to the main thread (allOnMain).
  std::thread([&] {
    script_->push(at(39.9, 116.4));
    // 0.0002 degrees of latitude is about 111 km × 0.0002 ≈ 22 m, under the 50 m filter; 0.001
    // degrees is about 111 m, over it. A latitude of 200 lies outside -90…90.
    script_->push(at(39.9002, 116.4));  // about 22 m: filtered out
    script_->push(at(39.9010, 116.4));  // about 111 m from the first
    script_->push(at(200, 116.4));      // not a coordinate: dropped
  }).join();
  drain();
  // Only the first fix and the 111 m one pass; the second's previous location is the first.
  ASSERT_EQ(recorder_.locations.size(), 2u);
  EXPECT_TRUE(recorder_.allOnMain);
  EXPECT_FALSE(recorder_.previous[0]);
  ASSERT_TRUE(recorder_.previous[1]);
  EXPECT_DOUBLE_EQ(recorder_.previous[1]->coordinate.latitude, 39.9);
  EXPECT_DOUBLE_EQ(manager->location()->coordinate.latitude, 39.9010);

  manager->stopUpdatingLocation();
  EXPECT_FALSE(script_->locationRunning());
  script_->push(at(40.5, 116.4));
  drain();
  EXPECT_EQ(recorder_.locations.size(), 2u);
}

TEST_F(LocationManagerTest, HeadingsPassTheHeadingFilterAndNeedASource) {
  auto manager = LocationManager::create();
  manager->setDelegate(&recorder_);
  ASSERT_TRUE(manager->headingAvailable());
  manager->setHeadingFilter(5);
  manager->startUpdatingHeading();
  // With a 5 degree filter: 358 passes, 1 is 3 degrees away across north and is dropped, 10 is 12
  // degrees from 358 and passes, 12 is 2 from 10 and is dropped.
  for (double d : {358.0, 1.0, 10.0, 12.0}) script_->pushHeading(toward(d));  // 1 is 3 degrees from 358
  drain();
  ASSERT_EQ(recorder_.headings.size(), 2u);
  EXPECT_DOUBLE_EQ(recorder_.headings[1].trueHeading, 10.0);

  // Only managers created after this see no heading source; the first manager keeps its own.
  script_->setHeadingAvailable(false);
  auto without = LocationManager::create();
  without->setDelegate(&recorder_);
  EXPECT_FALSE(without->headingAvailable());
  without->startUpdatingHeading();
  drain();
  ASSERT_EQ(recorder_.errors.size(), 1u);
  EXPECT_EQ(recorder_.errors[0].code(), static_cast<int>(LocationErrorCode::HeadingFailure));
}

// A compass reading (magnetic only): true north needs a position; both are
// turned to the heading orientation the map sets as the device turns.
TEST_F(LocationManagerTest, CompassHeadingsGetTrueNorthAndFollowTheHeadingOrientation) {
  auto manager = LocationManager::create();
  manager->setDelegate(&recorder_);
  // No filter, so every pushed heading reaches the delegate and headings.back() is always the
  // latest push.
  manager->setHeadingFilter(kHeadingFilterNone);
  manager->startUpdatingLocation();
  manager->startUpdatingHeading();
  Heading compass;
  compass.magneticHeading = 100;
  compass.headingAccuracy = 5;
  compass.timestamp = base::now();
  script_->pushHeading(compass);
  drain();
  ASSERT_EQ(recorder_.headings.size(), 1u);
  EXPECT_DOUBLE_EQ(recorder_.headings[0].magneticHeading, 100);
  // A negative true heading means true north is not yet known.
  EXPECT_LT(recorder_.headings[0].trueHeading, 0) << "no position yet: true north unknown";

  script_->push(at(39.9, 116.4));  // Beijing: declination about 7.5 degrees west
  drain();
  // West declination is negative, so about -7.5 here; the assertion only requires a clearly
  // westward value.
  const double declination = *magneticDeclination({39.9, 116.4}, 0, compass.timestamp);
  ASSERT_LT(declination, -6);
  // A device turned LandscapeLeft has its top to the left and its right side
  // up, which faces 90 degrees clockwise of the top.
  struct Turn {
    HeadingOrientation orientation;
    double degrees;
  };
  for (const Turn turn : {Turn{HeadingOrientation::Portrait, 0}, Turn{HeadingOrientation::LandscapeLeft, 90},
                          Turn{HeadingOrientation::PortraitUpsideDown, 180},
                          Turn{HeadingOrientation::LandscapeRight, 270}, Turn{HeadingOrientation::FaceUp, 0}}) {
    manager->setHeadingOrientation(turn.orientation);
    script_->pushHeading(compass);
    drain();
    const Heading& got = recorder_.headings.back();
    // For LandscapeRight, 100 + 270 = 370, and fmod brings it to 10.
    EXPECT_DOUBLE_EQ(got.magneticHeading, std::fmod(100 + turn.degrees, 360.0));
    EXPECT_NEAR(got.trueHeading, std::fmod(100 + declination + turn.degrees, 360.0), 1e-9);
  }
  // A true heading the source already knows (a recorded track) is turned, not corrected.
  manager->setHeadingOrientation(HeadingOrientation::LandscapeRight);
  script_->pushHeading(toward(10));
  drain();
  // toward(10) sets a true heading, so no declination is added; LandscapeRight turns it 10 + 270 =
  // 280.
  EXPECT_DOUBLE_EQ(recorder_.headings.back().trueHeading, 280);
}

// The direction of travel (GeoClue's course: a true heading and no magnetic
// one) is already against north, whichever way the device is held.
TEST_F(LocationManagerTest, CourseHeadingIsNotTurnedByTheHeadingOrientation) {
  auto manager = LocationManager::create();
  manager->setDelegate(&recorder_);
  manager->setHeadingFilter(kHeadingFilterNone);
  manager->startUpdatingHeading();
  Heading course;
  course.trueHeading = 30;
  course.headingAccuracy = 10;
  course.timestamp = base::now();
  for (const HeadingOrientation orientation :
       {HeadingOrientation::Portrait, HeadingOrientation::LandscapeLeft, HeadingOrientation::PortraitUpsideDown,
        HeadingOrientation::LandscapeRight}) {
    SCOPED_TRACE(static_cast<int>(orientation));
    manager->setHeadingOrientation(orientation);
    const std::size_t before = recorder_.headings.size();
    script_->pushHeading(course);
    drain();
    ASSERT_EQ(recorder_.headings.size(), before + 1);
    EXPECT_DOUBLE_EQ(recorder_.headings.back().trueHeading, 30);
    // With no magnetic reading in the source, the magnetic heading stays negative, which means
    // unknown.
    EXPECT_LT(recorder_.headings.back().magneticHeading, 0);
  }
}

TEST_F(LocationManagerTest, SourceErrorsAndRefusalReachTheDelegate) {
  auto manager = LocationManager::create();
  manager->setDelegate(&recorder_);
  manager->startUpdatingLocation();
  script_->fail(makeLocationError(LocationErrorCode::LocationUnknown, "no fix yet"));
  drain();
  ASSERT_EQ(recorder_.errors.size(), 1u);
  EXPECT_EQ(recorder_.errors[0].code(), static_cast<int>(LocationErrorCode::LocationUnknown));

  // Denied both before and after a request, so a newly created manager cannot start; it reports
  // Denied and does not count as updating.
  script_->setAuthorization(AuthorizationStatus::Denied, AuthorizationStatus::Denied);
  auto refused = LocationManager::create();
  refused->setDelegate(&recorder_);
  refused->startUpdatingLocation();
  drain();
  ASSERT_EQ(recorder_.errors.size(), 2u);
  EXPECT_EQ(recorder_.errors[1].code(), static_cast<int>(LocationErrorCode::Denied));
  EXPECT_FALSE(refused->isUpdatingLocation());
}

// The fix is queued on the main loop before the manager goes; draining afterwards must not deliver
// it to the delegate.
TEST_F(LocationManagerTest, ReportsQueuedForAGoneManagerAreDropped) {
  auto manager = LocationManager::create();
  manager->setDelegate(&recorder_);
  manager->startUpdatingLocation();
  script_->push(at(1, 2));
  manager.reset();
  drain();
  EXPECT_TRUE(recorder_.locations.empty());
}

TEST(LocationWithoutSource, DeniedAndNeverAPosition) {
  // A factory returning no source leaves the manager Denied, with no location services and no
  // heading. This test has no fixture, so it puts the factory back itself at the end.
  setLocationSourceFactory([] { return std::unique_ptr<LocationSource>(); });
  Recorder recorder;
  auto manager = LocationManager::create();
  manager->setDelegate(&recorder);
  EXPECT_EQ(manager->authorizationStatus(), AuthorizationStatus::Denied);
  EXPECT_FALSE(manager->locationServicesEnabled());
  EXPECT_FALSE(manager->headingAvailable());
  manager->startUpdatingLocation();
  threads::RunLoop::main().runUntilIdle();
  ASSERT_EQ(recorder.errors.size(), 1u);
  EXPECT_EQ(recorder.errors[0].domain(), LocationErrorDomain);
  EXPECT_EQ(recorder.errors[0].code(), static_cast<int>(LocationErrorCode::Denied));
  EXPECT_TRUE(recorder.locations.empty());
  EXPECT_FALSE(manager->location());
  setLocationSourceFactory(nullptr);
}

}  // namespace
}  // namespace platform::device

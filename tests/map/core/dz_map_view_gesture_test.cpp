/*
 * Drives the map's gestures through touches sent to the headless display, stepping its clock so
 * recognizer timers and zoom or rotation animations complete. Tap gestures change the zoom by a
 * whole level and stop at the map's zoom bounds, while twists and long presses of two fingers
 * leave it alone. The enable switches stop gestures before any region change begins. A subclass
 * overrides the single-tap hook to see which taps reach the bare map rather than the compass.
 * Rotation gestures add to the current angle and produce one will-change and did-change pair.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "map/controls/dz_compass_view.h"
#include "tests/map/core/map_view_fixture.h"

namespace courier::map {
namespace {

namespace g = platform::graphics;
using platform::ui::TouchPhase;
using testing::MapViewTest;

// Overrides the single-tap hook to count taps and keep the last point, so the test can see which
// taps reach the map itself.
class TappingMapView : public DZMapView {
 public:
  void singleTapAtPoint(g::Point point) override {
    ++singleTaps;
    lastTap = point;
  }
  int singleTaps = 0;
  g::Point lastTap;
};

class MapGestureTest : public MapViewTest {
 protected:
  // Both fingers begin in one event and end in the next, with no movement between; half a second
  // then lets the zoom settle.
  void twoFingerTap(g::Point a, g::Point b) {
    display_->sendTouches({{0, a, TouchPhase::Began}, {1, b, TouchPhase::Began}});
    display_->sendTouches({{0, a, TouchPhase::Ended}, {1, b, TouchPhase::Ended}});
    display_->step(0.5);
  }
  void doubleTap(g::Point p) {
    display_->tap(p);
    display_->tap(p);
    display_->step(1);
  }
};

TEST_F(MapGestureTest, DoubleAndTwoFingerTapsStepThroughNativeLevels) {
  doubleTap({187.5, 333.5});
  // From the starting level a double tap adds one level, to 11.1, and a two-finger tap takes one
  // away, back to 10.1.
  EXPECT_NEAR(map_->zoomLevel(), 11.1, 1e-6);
  twoFingerTap({150, 300}, {220, 360});
  EXPECT_NEAR(map_->zoomLevel(), 10.1, 1e-6);
  settleEvents();
  EXPECT_EQ(delegate_->willChange, delegate_->didChange);

  // At the bounds the taps leave the zoom as it is rather than stepping past maxZoomLevel or
  // minZoomLevel.
  map_->setZoomLevel(map_->maxZoomLevel());
  doubleTap({187.5, 333.5});
  EXPECT_EQ(map_->zoomLevel(), map_->maxZoomLevel());
  map_->setZoomLevel(map_->minZoomLevel());
  twoFingerTap({150, 300}, {220, 360});
  EXPECT_EQ(map_->zoomLevel(), map_->minZoomLevel());
}

// Two fingers that twist about a still midpoint, or rest on the map, are no
// two-finger tap: lifting them must not zoom out.
TEST_F(MapGestureTest, ATwistOrARestingPressIsNoTwoFingerTap) {
  const g::Point c{187.5, 333.5};
  const double r = 40;
  struct Case {
    const char* name;
    std::function<void()> gesture;
  };
  const Case cases[] = {
      {"twist", [&] {
         display_->sendTouches({{0, {c.x - r, c.y}, TouchPhase::Began}, {1, {c.x + r, c.y}, TouchPhase::Began}});
         for (int step = 1; step <= 6; ++step) {
           // Both fingers turn pi/4 in six steps of 0.02 seconds while staying 2r apart about c,
           // so there is neither a pinch nor a pan, only rotation.
           const double a = M_PI / 4 * step / 6;
           display_->sendTouches({{0, {c.x - r * std::cos(a), c.y - r * std::sin(a)}, TouchPhase::Moved},
                                  {1, {c.x + r * std::cos(a), c.y + r * std::sin(a)}, TouchPhase::Moved}});
           display_->step(0.02);
         }
         const double a = M_PI / 4;
         display_->sendTouches({{0, {c.x - r * std::cos(a), c.y - r * std::sin(a)}, TouchPhase::Ended},
                                {1, {c.x + r * std::cos(a), c.y + r * std::sin(a)}, TouchPhase::Ended}});
       }},
      {"held for two seconds", [&] {
         display_->sendTouches({{0, {c.x - r, c.y}, TouchPhase::Began}, {1, {c.x + r, c.y}, TouchPhase::Began}});
         // Two seconds of stillness is far longer than a tap, so lifting the fingers must not
         // count as one.
         display_->step(2);
         display_->sendTouches({{0, {c.x - r, c.y}, TouchPhase::Ended}, {1, {c.x + r, c.y}, TouchPhase::Ended}});
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const double zoom = map_->zoomLevel();
    test.gesture();
    // One second lets any zoom animation end before the level is compared.
    display_->step(1);
    EXPECT_EQ(map_->zoomLevel(), zoom);
  }
  // A short, still press of two fingers is the tap.
  const double before = map_->zoomLevel();
  twoFingerTap({150, 300}, {220, 360});
  // A genuine two-finger tap takes the zoom down a whole level, so it falls more than 0.5 below
  // where it was.
  EXPECT_LT(map_->zoomLevel(), before - 0.5);
  settleEvents();
}

TEST_F(MapGestureTest, SwitchesKeepGesturesFromBeginning) {
  map_->setZoomEnabled(false);
  const double zoom = map_->zoomLevel();
  // With zooming off, neither the pinch nor the double tap may change the level.
  display_->pinch({187.5, 333.5}, 100, 200, 10, 0.5);
  display_->step(1);
  doubleTap({187.5, 333.5});
  EXPECT_EQ(map_->zoomLevel(), zoom);

  map_->setScrollEnabled(false);
  const DZMapPoint centre = map_->centerMapPoint();
  display_->drag({200, 400}, {100, 300}, 10, 0.5);
  display_->step(2);
  EXPECT_EQ(map_->centerMapPoint().x, centre.x);
  settleEvents();
  // No will-change was sent at all, so disabled gestures never opened a region change.
  EXPECT_EQ(delegate_->willChange, 0);
}

TEST_F(MapGestureTest, SingleTapsOnTheMapButNotOnItsControls) {
  // A subclass reports taps on the bare map.
  auto tapping = std::make_shared<TappingMapView>();
  tapping->setUpLayer();
  tapping->initWithFrame(window_->bounds());
  tapping->setDataCache(std::make_shared<DZDataCache>(0, caches_.path()));
  map_->removeFromSuperview();
  window_->addSubview(tapping);
  display_->settle();
  display_->tap({100, 400});
  display_->step(1);  // the single tap waits for the double tap to fail
  EXPECT_EQ(tapping->singleTaps, 1);
  EXPECT_EQ(tapping->lastTap, (g::Point{100, 400}));

  // The compass centre is taken before the turn; a tap there goes to the compass, which turns the
  // map back to north, and the map's tap count stays at 1.
  const g::Point compass = tapping->compassView()->center();
  tapping->setRotateDegree(90);
  display_->tap(compass);
  display_->step(1);
  EXPECT_EQ(tapping->singleTaps, 1);  // the compass took it
  EXPECT_EQ(tapping->rotateDegree(), 0);
  // Lets pending tile work finish before this extra map leaves the window.
  platform::ui::TiledLayer::drainPendingTiles();
  tapping->removeFromSuperview();
}

}  // namespace
}  // namespace courier::map

namespace courier::map {
namespace {

TEST_F(MapGestureTest, RotationContinuesFromTheCurrentAngleAndTheCompassFollows) {
  map_->setRotateEnabled(true);
  map_->setRotateDegree(90);
  settleEvents();
  const int events = delegate_->willChange;
  // Two fingers turning a quarter turn clockwise about the centre, in steps.
  const g::Point c{187.5, 333.5};
  const double r = 60;
  // Fingers start level at ±60 points about the centre and turn 10 degrees per step for nine
  // steps, ending one above the other.
  display_->sendTouches({{0, {c.x - r, c.y}, TouchPhase::Began}, {1, {c.x + r, c.y}, TouchPhase::Began}});
  for (int step = 1; step <= 9; ++step) {
    const double a = M_PI / 2 * step / 9;
    display_->sendTouches({{0, {c.x - r * std::cos(a), c.y - r * std::sin(a)}, TouchPhase::Moved},
                           {1, {c.x + r * std::cos(a), c.y + r * std::sin(a)}, TouchPhase::Moved}});
    display_->step(0.02);
  }
  display_->sendTouches({{0, {c.x, c.y - r}, TouchPhase::Ended}, {1, {c.x, c.y + r}, TouchPhase::Ended}});
  display_->step(0.5);
  settleEvents();
  // From 90, not from 0: the turn before the gesture began (one step) is not counted.
  const double turned = map_->rotateDegree();
  // Nine steps of 10 degrees from 90 would make 180; with the first step not counted the result is
  // about 170, inside the bounds.
  EXPECT_GT(turned, 160);
  EXPECT_LT(turned, 181);
  EXPECT_NEAR(map_->compassView()->degree(), turned, 1e-3);
  // The whole rotation gesture produces a single will-change and did-change pair.
  EXPECT_EQ(delegate_->willChange, events + 1);
  EXPECT_EQ(delegate_->didChange, events + 1);

  map_->setRotateEnabled(false);  // now the same turn does nothing
  display_->sendTouches({{0, {c.x - r, c.y}, TouchPhase::Began}, {1, {c.x + r, c.y}, TouchPhase::Began}});
  display_->sendTouches({{0, {c.x, c.y - r}, TouchPhase::Moved}, {1, {c.x, c.y + r}, TouchPhase::Moved}});
  display_->sendTouches({{0, {c.x, c.y - r}, TouchPhase::Ended}, {1, {c.x, c.y + r}, TouchPhase::Ended}});
  display_->step(0.5);
  // With rotation disabled, the degree reached by the earlier gesture stays exactly as it was.
  EXPECT_EQ(map_->rotateDegree(), turned);
}

}  // namespace
}  // namespace courier::map

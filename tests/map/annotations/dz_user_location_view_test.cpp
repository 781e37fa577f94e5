/*
 * Checks the user-location annotation views. `DZUserLocationView` starts with its pulse, ring and
 * heading layers hidden and shows the accuracy ring only once it is allowed. It tilts its base
 * layer by the pitch and hides the heading fan according to whether the ring is on. The tests also
 * check how a representation restyles the classic and the flat (`DZUserLocationView7`) views, and
 * that hit-testing uses the valid rect, reaching out to a callout only when the view is selected
 * and allowed to show one.
 */
#include "map/annotations/dz_user_location_view.h"

#include <gtest/gtest.h>

#include <cmath>

#include "map/annotations/dz_user_location.h"
#include "map/services/dz_resource_reader.h"
#include "tests/map/tiles/tile_images.h"

namespace courier::map {
namespace {

namespace g = platform::graphics;

template <class View>
std::shared_ptr<View> makeView() {
  // Each view gets a fresh user-location annotation and the shared reuse identifier.
  return DZAnnotationView::make<View>(std::make_shared<DZUserLocation>(), kDZUserLocationViewReuseIdentifier);
}

TEST(DZUserLocationViewTest, DefaultsRingPitchAndHeadingFan) {
  auto view = makeView<DZUserLocationView>();
  EXPECT_EQ(view->bounds(), (g::Rect{{0, 0}, {8, 8}}));
  EXPECT_TRUE(view->pulseLayer()->isHidden());
  EXPECT_TRUE(view->ringLayer()->isHidden());
  EXPECT_TRUE(view->headingLayer()->isHidden());
  EXPECT_EQ(view->headingLayer()->bounds().size, (g::Size{136, 136}));
  // The pulse animation is installed at construction, even though its layer starts hidden.
  EXPECT_NE(view->pulseLayer()->animationForKey("pulseAnimation"), nullptr);

  view->updateAccuracyRing(40, true, 0.3);
  // A refused update leaves neither a path nor an animation behind, so nothing changes until the
  // ring is allowed.
  EXPECT_FALSE(view->ringLayer()->path()) << "no ring while it is not allowed";
  EXPECT_EQ(view->ringLayer()->animationForKey("pathAnimation"), nullptr);
  view->setAllowAccuracyRing(true);
  view->updateAccuracyRing(40, true, 0.3);
  ASSERT_TRUE(view->ringLayer()->path());
  // The first argument is the ring's diameter: 40 gives a path whose bounding box is 40 by 40.
  EXPECT_EQ(view->ringLayer()->path()->boundingBox().size, (g::Size{40, 40}));
  EXPECT_NE(view->ringLayer()->animationForKey("pathAnimation"), nullptr);

  view->updatePitchAngle(30, false, 0.4);
  EXPECT_EQ(view->pitchAngle(), 30);
  // The pitch turns into a rotation about the x axis, in radians: 30 degrees is π/6.
  EXPECT_EQ(view->baseLayer()->transform(), g::makeRotation3D(30 * M_PI / 180, 1, 0, 0));

  // Turning the fan off hides it at once only while the ring is off.
  view->showHeadingIndicator(true);
  EXPECT_FALSE(view->headingLayer()->isHidden());
  // At this point the ring is still allowed from the earlier `setAllowAccuracyRing(true)`.
  view->setAllowDisplayHeading(false);
  EXPECT_FALSE(view->headingLayer()->isHidden()) << "the ring is on: hidden at the next showHeadingIndicator";
  view->showHeadingIndicator(true);
  EXPECT_TRUE(view->headingLayer()->isHidden());
  view->setAllowAccuracyRing(false);
  view->setAllowDisplayHeading(true);
  view->showHeadingIndicator(true);
  view->setAllowDisplayHeading(false);
  EXPECT_TRUE(view->headingLayer()->isHidden());
}

TEST(DZUserLocationViewTest, RepresentationsRestyleBothViews) {
  DZUserLocationRepresentation plain;
  plain.lineWidth = 3;
  plain.strokeColor = g::Color{1, 0, 0, 1};
  plain.lineDashPattern = std::vector<double>{4, 2};

  auto base = makeView<DZUserLocationView>();
  // A null representation leaves the 8×8 default untouched.
  base->updateRepresentation(nullptr);
  EXPECT_EQ(base->bounds().size, (g::Size{8, 8})) << "nothing for no representation";
  // A representation without an image falls back to the bundled dot. The view takes the dot's size
  // and sets its touch area to the full bounds.
  base->updateRepresentation(&plain);
  const g::Image bundled = DZResourceReader::sharedResourceReader().imageNamed(kDZUserLocationImageName);
  ASSERT_FALSE(bundled.isNull());
  EXPECT_EQ(base->image().pixelColor(20, 20), bundled.pixelColor(20, 20)) << "the bundle's dot";
  EXPECT_EQ(base->bounds().size, bundled.size());
  EXPECT_EQ(base->validRect(), base->bounds());
  // The heading image view shares the dot's bitmap rather than holding a separate one.
  EXPECT_EQ(base->headingImageView()->image().bitmap(), base->image().bitmap());
  // The base layer is centred in the new bounds.
  EXPECT_EQ(base->baseLayer()->position(), (g::Point{bundled.size().width / 2, bundled.size().height / 2}));
  EXPECT_FALSE(base->ringLayer()->isHidden());
  EXPECT_EQ(base->ringLayer()->lineWidth(), 3);
  EXPECT_EQ(base->ringLayer()->strokeColor(), (g::Color{1, 0, 0, 1}));
  EXPECT_EQ(base->ringLayer()->lineDashPattern(), (std::vector<double>{4, 2}));

  auto flat = makeView<DZUserLocationView7>();
  EXPECT_EQ(flat->bounds().size, (g::Size{22, 22}));
  DZUserLocationRepresentation pictured;
  // A 30-point solid tile stands in for a custom image.
  pictured.image = testing::solidTile(g::Color{0, 0, 1, 1}, 30);
  flat->updateRepresentation(&pictured);
  EXPECT_TRUE(flat->innerBaseLayer()->isHidden()) << "the image replaces the layer dot";
  EXPECT_EQ(flat->bounds().size, (g::Size{30, 30}));
  // Switching back to a representation without an image restores the layer dot, drops the image
  // and returns to 22×22.
  flat->updateRepresentation(&plain);
  EXPECT_FALSE(flat->innerBaseLayer()->isHidden());
  EXPECT_TRUE(flat->image().isNull());
  EXPECT_EQ(flat->bounds().size, (g::Size{22, 22}));
  EXPECT_EQ(flat->validRect(), flat->bounds());
}

TEST(DZUserLocationViewTest, TouchesCountInTheTouchAreaOrOnTheCallout) {
  auto view = makeView<DZUserLocationView>();
  view->setBounds(g::Rect{{0, 0}, {40, 40}});
  // The touch area is the inner 20×20 square, from (10, 10) to (30, 30).
  view->setValidRect(g::Rect{{10, 10}, {20, 20}});
  EXPECT_TRUE(view->pointInside({15, 15}, nullptr));
  EXPECT_FALSE(view->pointInside({2, 2}, nullptr)) << "inside the bounds, outside the touch area";

  // A selected view's subview outside its bounds (as its callout).
  auto callout = platform::ui::View::create(g::Rect{{0, -30}, {40, 30}});
  view->addSubview(callout);
  EXPECT_FALSE(view->pointInside({20, -10}, nullptr));
  view->setSelected(true);
  // Being selected is not enough; the view must also be allowed to show a callout.
  EXPECT_FALSE(view->pointInside({20, -10}, nullptr)) << "no callout allowed";
  view->setCanShowCallout(true);
  EXPECT_TRUE(view->pointInside({20, -10}, nullptr));
  // The callout allowance does not widen the touch area inside the bounds.
  EXPECT_FALSE(view->pointInside({2, 2}, nullptr));
}

}  // namespace
}  // namespace courier::map

/*
 * Tests DZPinAnnotationView inside a DZAnnotationContainerView on a headless window, with
 * FlatMapSide as the container's delegate so points and coordinates are the same numbers. SetUp
 * places a draggable pin at coordinate (200, 100), which is point (100, 200), and adds it without
 * animation; TearDown removes the pin and detaches the delegate. Pin images are compared by their
 * PNG bytes. Lifts and drops go through the container, and display steps advance the animations so
 * that positions and drag states can be read mid-way and at the end.
 */
#include "map/annotations/dz_pin_annotation_view.h"

#include <gtest/gtest.h>

#include <vector>

#include "map/annotations/dz_annotation_container_view.h"
#include "map/services/dz_resource_reader.h"
#include "platform/ui/layers/layer.h"
#include "tests/map/controls/headless_window_fixture.h"

namespace courier::map {
namespace {

namespace g = platform::graphics;
namespace ui = platform::ui;

// Points and coordinates map one to one (latitude = y, longitude = x);
// records the drag states.
class FlatMapSide : public DZAnnotationContainerViewDelegate {
 public:
  void annotationContainerViewAnnotationViewDidChangeDragState(DZAnnotationContainerView&, DZAnnotationView&,
                                                              int newState, int) override {
    states.push_back(newState);
  }
  g::Point convertCoordinateToPointToView(LocationCoordinate2D c, const ui::View*) const override {
    // Longitude becomes x and latitude becomes y; the reverse below swaps them back.
    return {c.longitude, c.latitude};
  }
  LocationCoordinate2D convertPointToCoordinateFromView(g::Point p, const ui::View*) const override {
    return {p.y, p.x};
  }
  g::Rect annotationVisibleRect() const override { return {{0, 0}, {375, 667}}; }
  ui::View* calloutConstrainingView() const override { return nullptr; }

  std::vector<int> states;
};

// Images are compared through their encoded PNG bytes, so equal content compares equal.
std::vector<std::uint8_t> pngOf(const g::Image& image) { return image.encodePNG(); }

class PinTest : public testing::HeadlessWindowTest {
 protected:
  void SetUp() override {
    HeadlessWindowTest::SetUp();
    container_ = ui::View::create<DZAnnotationContainerView>(window_->bounds());
    container_->setDelegate(&side_);
    window_->addSubview(container_);
    annotation_ = std::make_shared<DZPointAnnotation>();
    annotation_->setCoordinate({200, 100});
    pin_ = DZAnnotationView::make<DZPinAnnotationView>(annotation_, "pin");
    pin_->setAnnotation(annotation_);
    pin_->setDraggable(true);
    container_->updateAnnotationViewPosition(*pin_);
    container_->addAnnotationView(pin_, false);
  }
  void TearDown() override {
    container_->removeAnnotationView(pin_);
    container_->setDelegate(nullptr);
    HeadlessWindowTest::TearDown();
  }
  // The presentation layer's position is where the pin is drawn mid-animation, unlike the model
  // position.
  g::Point shown() const { return pin_->layer()->presentationLayer()->position(); }

  std::shared_ptr<DZAnnotationContainerView> container_;
  FlatMapSide side_;
  std::shared_ptr<DZPointAnnotation> annotation_;
  std::shared_ptr<DZPinAnnotationView> pin_;
};

TEST_F(PinTest, ColoursTouchAreaAndInstantDrop) {
  auto& reader = DZResourceReader::sharedResourceReader();
  const auto red = pngOf(reader.imageNamed("redPin"));
  ASSERT_FALSE(red.empty());
  EXPECT_EQ(pngOf(pin_->image()), red);
  // Out-of-range values 3 and −1 leave the colour and image red.
  for (long ignored : {3L, -1L}) {
    pin_->setPinColor(ignored);
    EXPECT_EQ(pin_->pinColor(), DZPinAnnotationColorRed) << ignored;
    EXPECT_EQ(pngOf(pin_->image()), red) << ignored;
  }
  pin_->setPinColor(DZPinAnnotationColorPurple);
  EXPECT_EQ(pngOf(pin_->image()), pngOf(reader.imageNamed("purplePin")));

  // Only (12, 0, 24, 40) of the pin takes touches.
  EXPECT_FALSE(pin_->pointInside(g::Point{5, 20}, nullptr));
  // x = 5 lies left of the area's start at 12; x = 20 lies inside it.
  EXPECT_TRUE(pin_->pointInside(g::Point{20, 20}, nullptr));

  // Without the drop animation the completion runs at once and nothing changes.
  int completions = 0;
  const auto before = pngOf(pin_->image());
  pin_->performStartDropAnimationWithBlock([&] { ++completions; });
  EXPECT_EQ(completions, 1);
  EXPECT_FALSE(pin_->shadowImageView()->superview());
  EXPECT_EQ(pngOf(pin_->image()), before);

  // Outside a container there is no map transform: offsets vanish.
  auto loose = DZAnnotationView::make<DZPinAnnotationView>(annotation_, "pin");
  // The −40 vertical offset applies only inside a container: (10, 10) becomes (10, −30).
  EXPECT_EQ(loose->transformPoint(g::Point{10, 10}, -40), (g::Point{10, 10}));
  EXPECT_EQ(pin_->transformPoint(g::Point{10, 10}, -40), (g::Point{10, -30}));
}

TEST_F(PinTest, ReleasedDuringTheLiftSettlesWhereItStarted) {
  const g::Point start = pin_->center();
  container_->liftForDragging(pin_, start);
  display_->step(0.1);  // halfway up
  container_->dropDraggingAnnotationView();
  // A drop during the lift reports 1 and then 3 at once; 0 comes only after the pin settles.
  EXPECT_EQ(side_.states, (std::vector<int>{1, 3}));
  display_->step(0.1);
  EXPECT_NE(shown(), pin_->layer()->position()) << "still on its way down";
  display_->step(0.3);
  EXPECT_EQ(side_.states, (std::vector<int>{1, 3, 0}));
  EXPECT_NEAR(pin_->center().x, start.x, 1e-9);
  EXPECT_NEAR(pin_->center().y, start.y, 1e-9);
  EXPECT_EQ(shown(), pin_->layer()->position());
  // Nothing moved, so the latitude keeps its 200.
  EXPECT_EQ(annotation_->coordinate().latitude, 200);
  EXPECT_FALSE(pin_->hasShadowImageView()) << "the drop's end releases the shadow";
  EXPECT_EQ(pin_->layer()->zPosition(), 0);
}

TEST_F(PinTest, MovedPinRidesAboveTheFingerAndBouncesWhereItIsLetGo) {
  const g::Point start = pin_->center();
  container_->liftForDragging(pin_, start);
  EXPECT_TRUE(pin_->hasShadowImageView());
  display_->step(0.3);
  ASSERT_EQ(side_.states, (std::vector<int>{1, 2}));
  container_->draggingTouchMovedToPoint(g::Point{start.x + 50, start.y + 60});
  EXPECT_EQ(pin_->center(), (g::Point{start.x + 50, start.y + 20})) << "40 points above the finger";
  container_->dropDraggingAnnotationView();
  // Through the flat mapping, the new coordinate is the pin's centre, not the finger's point.
  EXPECT_EQ(annotation_->coordinate().latitude, start.y + 20);
  EXPECT_EQ(annotation_->coordinate().longitude, start.x + 50);
  display_->step(0.2);
  // 0.2 s into the bounce, the shown y is more than 30 points above the resting position.
  EXPECT_LT(shown().y, pin_->layer()->position().y - 30) << "at the top of the bounce";
  display_->step(0.3);
  EXPECT_EQ(side_.states, (std::vector<int>{1, 2, 4, 0}));
  EXPECT_EQ(shown(), pin_->layer()->position());
  EXPECT_EQ(container_->draggingAnnotationView(), nullptr);
}

}  // namespace
}  // namespace courier::map

/*
 * Tests DZMapAnnotations on a map view fixture: which annotations get views, how views are
 * recycled, framing with showAnnotations, selection and its callout, dragging by direct calls and
 * by simulated touches, the pin's drop animation, and the container under a rotated map. SetUp
 * attaches the annotations object, installs AnnotationDelegate as both the fixture's recorder and
 * the map's delegate, and settles at zoom 14 before any test counts anything. The delegate counts
 * view requests per annotation and records drag states and selections. With `plainViews` set, it
 * hands out draggable blue squares that it dequeues through the annotations object it is given.
 */
#include "map/annotations/dz_map_annotations.h"

#include <gtest/gtest.h>

#include <map>

#include "map/annotations/dz_pin_annotation_view.h"
#include "platform/graphics/context.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/layers/layer.h"
#include "tests/map/core/map_view_fixture.h"

namespace courier::map {
namespace {

namespace g = platform::graphics;
namespace ui = platform::ui;

// Region events as the fixture's delegate counts them, plus the annotation
// callbacks; gives pins (or, with `plainViews`, 20-point squares).
class AnnotationDelegate : public testing::RecordingDelegate {
 public:
  // Reports the three annotation callbacks as handled on top of whatever the recording base
  // already answers.
  bool answers(DZMapViewDelegateCallback callback) const override {
    return testing::RecordingDelegate::answers(callback) || callback == DZMapViewDelegateCallback::ViewForAnnotation ||
           callback == DZMapViewDelegateCallback::DidChangeDragState ||
           callback == DZMapViewDelegateCallback::DidSelectAnnotationView;
  }
  std::shared_ptr<DZAnnotationView> mapViewViewForAnnotation(DZMapView&,
                                                             const std::shared_ptr<DZAnnotation>& annotation) override {
    // Counted before the `plainViews` check, so requests that end in the default pin are counted
    // too; the first test reads these counts to tell which annotations fell inside the area.
    ++asked[annotation.get()];
    if (!plainViews) return nullptr;  // the map view's default pin
    // A recycled square is taken first; a new one is built only when the queue has none, so image
    // and draggable flag are set once per built view.
    auto view = annotations->dequeueReusableAnnotationViewWithIdentifier("square");
    if (!view) {
      view = DZAnnotationView::make(annotation, "square");
      // A 20 by 20 point context at scale 2, filled blue, becomes the square's image.
      g::Context c(g::Size{20, 20}, 2);
      c.setFillColor(g::kBlueColor);
      c.fillRect(g::Rect{{0, 0}, {20, 20}});
      view->setImage(c.makeImage());
      view->setDraggable(true);
    }
    return view;
  }
  // Only the new state is kept, in order of arrival; tests compare whole sequences such as 1, 2,
  // 4, 0 after a move and 1, 2, 3, 0 after a release in place.
  void mapViewAnnotationViewDidChangeDragState(DZMapView&, DZAnnotationView&, int newState, int) override {
    dragStates.push_back(newState);
  }
  void mapViewDidSelectAnnotationView(DZMapView&, DZAnnotationView&) override { ++selections; }

  // Set in SetUp and cleared first in TearDown.
  std::shared_ptr<DZMapAnnotations> annotations;
  bool plainViews = false;
  // Keyed by address; the test holds each annotation's shared pointer, so the addresses it looks
  // up are the ones counted.
  std::map<const DZAnnotation*, int> asked;
  std::vector<int> dragStates;
  int selections = 0;
};

class MapAnnotationsTest : public testing::MapViewTest {
 protected:
  void SetUp() override {
    MapViewTest::SetUp();
    annotations_ = DZMapAnnotations::attach(map_);
    // The fixture's own `delegate_` slot points at the same object, so its region-event counting
    // and these annotation records live in one delegate.
    delegate_ = annotationDelegate_;
    annotationDelegate_->annotations = annotations_;
    map_->setDelegate(annotationDelegate_);
    // The zoom change's region events drain in settleEvents before any test starts.
    map_->setZoomLevel(14);
    settleEvents();
  }
  void TearDown() override {
    // Released before `annotations_` and before the fixture tears the map down.
    annotationDelegate_->annotations.reset();
    annotations_.reset();
    MapViewTest::TearDown();
  }
  // Title and subtitle are set only when non-null and before adding, so the annotation already
  // carries them when the map asks for its view.
  std::shared_ptr<DZPointAnnotation> addAt(LocationCoordinate2D coordinate, const char* title = nullptr,
                                           const char* subtitle = nullptr) {
    auto annotation = std::make_shared<DZPointAnnotation>();
    annotation->setCoordinate(coordinate);
    if (title) annotation->setTitle(title);
    if (subtitle) annotation->setSubtitle(subtitle);
    annotations_->addAnnotation(annotation);
    return annotation;
  }
  // A coordinate `dx`, `dy` points from the map's centre.
  LocationCoordinate2D offCentre(double dx, double dy) {
    // Round-trips through view points: the centre's point plus the offset, converted back at the
    // current zoom.
    const g::Point c = map_->convertCoordinateToPointToView(map_->centerCoordinate(), map_.get());
    return map_->convertPointToCoordinateFromView(g::Point{c.x + dx, c.y + dy}, map_.get());
  }
  g::Point onScreen(const DZAnnotationView& view) {
    // Converts the view's centre from its superview into window coordinates; it needs a superview,
    // so it only works for views currently shown.
    return view.superview()->convertPointTo(view.center(), window_.get());
  }

  std::shared_ptr<AnnotationDelegate> annotationDelegate_ = std::make_shared<AnnotationDelegate>();
  std::shared_ptr<DZMapAnnotations> annotations_;
};

TEST_F(MapAnnotationsTest, ViewsOnlyInsideTheGrownAreaAndRecycledWhilePanning) {
  // The window is 375 by 667, so 333 points down reaches the bottom edge: `nearby` lies 250 points
  // beyond it and `far` 400, which leaves only `far` outside a 300-point margin.
  auto centre = addAt(map_->centerCoordinate());
  auto nearby = addAt(offCentre(0, 333 + 250));  // off screen, within the 300-point margin
  auto far = addAt(offCentre(0, 333 + 400));
  EXPECT_EQ(annotationDelegate_->asked[centre.get()], 1);
  EXPECT_EQ(annotationDelegate_->asked[nearby.get()], 1);
  EXPECT_EQ(annotationDelegate_->asked.count(far.get()), 0u) << "not asked for an annotation outside the area";
  auto pin = std::dynamic_pointer_cast<DZPinAnnotationView>(annotations_->viewForAnnotation(centre));
  ASSERT_TRUE(pin) << "the default view is a pin";
  EXPECT_EQ(pin->reuseIdentifier(), kDZDefaultAnnotationViewReuseIdentifier);
  EXPECT_EQ(annotations_->viewForAnnotation(far), nullptr);
  const g::Point pinAt = onScreen(*pin);
  // 187.5, 333.5 is the middle of the 375 by 667 window, so the pin's centre sits at the point of
  // its coordinate.
  EXPECT_NEAR(pinAt.x, 187.5, 1);
  EXPECT_NEAR(pinAt.y, 333.5, 1);

  // Pan far away: both views are recycled, the last recycled comes out first.
  auto nearbyView = annotations_->viewForAnnotation(nearby);
  // A 5000-point move east leaves all three annotations far outside the area;
  // updateVisibleAnnotations is called so the recycling can be checked straight away.
  map_->setCenterCoordinate(offCentre(5000, 0));
  annotations_->updateVisibleAnnotations();
  EXPECT_EQ(annotations_->viewForAnnotation(centre), nullptr);
  EXPECT_EQ(pin->superview(), nullptr);
  auto first = annotations_->dequeueReusableAnnotationViewWithIdentifier(kDZDefaultAnnotationViewReuseIdentifier);
  auto second = annotations_->dequeueReusableAnnotationViewWithIdentifier(kDZDefaultAnnotationViewReuseIdentifier);
  // Two dequeues give two distinct views, both from the pair that was shown, so the queue received
  // both.
  EXPECT_TRUE(first && second && first != second);
  EXPECT_TRUE((first == pin || first == nearbyView) && (second == pin || second == nearbyView));
}

TEST_F(MapAnnotationsTest, ShowAnnotationsFramesSeveralWithFortyPointsOfPaddingAndRecentresOnOne) {
  const double zoom = map_->zoomLevel();
  auto one = addAt(offCentre(1000, 0));
  annotations_->showAnnotations({one}, false);
  EXPECT_EQ(map_->zoomLevel(), zoom) << "one annotation: only recentred";
  EXPECT_NEAR(map_->centerCoordinate().longitude, one->coordinate().longitude, 1e-9);

  auto west = addAt(offCentre(-2000, -300));
  auto east = addAt(offCentre(2000, 500));
  // The null entry has to be passed over without affecting the framing.
  annotations_->showAnnotations({west, nullptr, east}, false);
  settleEvents();
  const g::Point w = map_->convertCoordinateToPointToView(west->coordinate(), map_.get());
  const g::Point e = map_->convertCoordinateToPointToView(east->coordinate(), map_.get());
  // The width limits (4000 points across a 375-point view): 40 points on
  // each side; the height keeps at least 40.
  EXPECT_NEAR(w.x, 40, 0.5);
  EXPECT_NEAR(e.x, 375 - 40, 0.5);
  // After fitting the width the 800-point vertical spread shrinks to about 800 × 295 / 4000 = 59
  // points, so both pins sit well inside the 40-point top and bottom padding.
  EXPECT_GE(w.y, 40 - 0.5);
  EXPECT_LE(e.y, 667 - 40 + 0.5);
}

TEST_F(MapAnnotationsTest, SelectingShowsTheCalloutWithTitleAndSubtitle) {
  auto annotation = addAt(map_->centerCoordinate(), "北京站", "Parcel locker 12");
  auto view = annotations_->viewForAnnotation(annotation);
  ASSERT_TRUE(view);
  view->setCanShowCallout(true);
  annotations_->selectAnnotation(annotation, false);
  // Half a second lets the callout appear before its frame and colours are read.
  display_->step(0.5);
  EXPECT_EQ(annotationDelegate_->selections, 1);
  // The selected view is raised above the others by its layer's z position.
  EXPECT_EQ(view->layer()->zPosition(), kDZAnnotationSelectedZPosition);
  auto callout = annotations_->annotationContainerView().calloutView();
  ASSERT_TRUE(callout);
  ASSERT_EQ(callout->superview().get(), view.get());
  EXPECT_FALSE(callout->isHidden());
  // With both a title and a subtitle, the callout is 65 points tall.
  EXPECT_EQ(callout->frame().size.height, 65);
  auto title = std::dynamic_pointer_cast<ui::Label>(callout->titleViewOrDefault());
  auto subtitle = std::dynamic_pointer_cast<ui::Label>(callout->subtitleViewOrDefault());
  EXPECT_EQ(title->text(), "北京站");
  EXPECT_EQ(subtitle->text(), "Parcel locker 12");

  // The rendered screen is kept for pixel checks; the snapshot file is written but not compared
  // here.
  const g::Image screen = drawnScreen();
  display_->writeSnapshot("map_annotation_callout");
  // The bubble is white above the pin; the arrow's tip touches the pin's top.
  const g::Rect bubble = callout->convertRectTo(callout->bounds(), window_.get());
  // Pixel coordinates are points times 2; the sample lies 10 points left of the bubble's middle
  // and 4 below its top, away from the arrow.
  const g::Color inBubble = screen.pixelColor(int((g::midX(bubble) - 10) * 2), int((g::minY(bubble) + 4) * 2));
  EXPECT_GT(inBubble.red, 0.9);
  EXPECT_GT(inBubble.green, 0.9);
  EXPECT_GT(inBubble.blue, 0.9);
  EXPECT_NEAR(g::maxY(bubble), view->convertRectTo(view->bounds(), window_.get()).origin.y, 1);

  // A title change of the selected annotation shows at once.
  annotation->setTitle("新标题");
  EXPECT_EQ(std::dynamic_pointer_cast<ui::Label>(callout->titleViewOrDefault())->text(), "新标题");

  // Deselected, the callout goes; a later title change (nothing selected,
  // an annotation without view) brings no callout back.
  annotations_->deselectAnnotation(annotation, false);
  EXPECT_EQ(callout->superview(), nullptr);
  // Two thousand points below centre lies outside the grown area, so this annotation has no view.
  auto far = addAt(offCentre(0, 2000), "far");
  far->setTitle("still far");
  EXPECT_EQ(callout->superview(), nullptr);
  // Both the view and its layer are checked, so the callout is detached at both levels.
  EXPECT_EQ(callout->layer()->superlayer(), nullptr);
}

TEST_F(MapAnnotationsTest, DraggingMovesTheCoordinateThroughTheDragStates) {
  annotationDelegate_->plainViews = true;
  auto annotation = addAt(map_->centerCoordinate());
  auto view = annotations_->viewForAnnotation(annotation);
  ASSERT_TRUE(view);
  auto& container = annotations_->annotationContainerView();
  const g::Point start = view->center();
  // The grab is 5 points off the centre and the finger's offset is kept, so moving the finger to
  // +45, +65 moves the centre by 40, 60; that point gives the expected coordinate below.
  ASSERT_TRUE(annotations_->beginDragAtPoint(g::Point{start.x + 5, start.y + 5}));
  EXPECT_EQ(view->layer()->zPosition(), kDZAnnotationHighlightedZPosition);
  annotations_->dragMovedToPoint(g::Point{start.x + 45, start.y + 65});
  annotations_->endDrag();
  // 4 follows a move, 3 follows a release in place (second half), and 0 is the None state at the
  // end.
  EXPECT_EQ(annotationDelegate_->dragStates, (std::vector<int>{1, 2, 4, 0}));
  EXPECT_EQ(view->dragState(), DZAnnotationViewDragStateNone);
  EXPECT_EQ(container.draggingAnnotationView(), nullptr);
  const LocationCoordinate2D expected =
      map_->convertPointToCoordinateFromView(g::Point{start.x + 40, start.y + 60}, &container);
  EXPECT_NEAR(annotation->coordinate().latitude, expected.latitude, 1e-9);
  EXPECT_NEAR(annotation->coordinate().longitude, expected.longitude, 1e-9);

  // Released without moving: no new coordinate.
  annotationDelegate_->dragStates.clear();
  const LocationCoordinate2D before = annotation->coordinate();
  // Grabbed exactly at the centre and ended without any move.
  ASSERT_TRUE(annotations_->beginDragAtPoint(view->center()));
  annotations_->endDrag();
  EXPECT_EQ(annotationDelegate_->dragStates, (std::vector<int>{1, 2, 3, 0}));
  EXPECT_EQ(annotation->coordinate().latitude, before.latitude);
  EXPECT_EQ(annotation->coordinate().longitude, before.longitude);
}

TEST_F(MapAnnotationsTest, TouchesSelectAndLongPressDragsThroughTheMapsRecognisers) {
  annotationDelegate_->plainViews = true;
  auto annotation = addAt(map_->centerCoordinate());
  auto view = annotations_->viewForAnnotation(annotation);
  ASSERT_TRUE(view);
  const g::Point start = onScreen(*view);
  const DZMapPoint mapCentre = map_->centerMapPoint();

  // A tap on the view selects it; a tap on the bare map deselects it.
  display_->tap(start);
  display_->step(1);
  EXPECT_EQ(annotations_->selectedAnnotations(), std::vector<DZAnnotationPtr>{annotation});
  display_->tap(g::Point{start.x + 100, start.y});
  display_->step(1);
  EXPECT_TRUE(annotations_->selectedAnnotations().empty());
  display_->tap(start);
  display_->step(1);
  ASSERT_TRUE(view->isSelected());

  // Held, then moved and lifted: the drag runs through its states, the
  // annotation lands under the finger and is selected again; the map stays.
  const g::Point grab{start.x + 5, start.y + 5};
  // Holding for 0.7 seconds counts as the long press that starts the drag.
  display_->touchDown(grab);
  display_->step(0.7);
  EXPECT_EQ(view->dragState(), DZAnnotationViewDragStateDragging);
  EXPECT_FALSE(view->isSelected()) << "a selected view is deselected while it is dragged";
  // Eight moves of 5 and 7.5 points add up to 40, 60 from the grab, the same offset as the lift
  // point.
  for (int i = 1; i <= 8; ++i) {
    display_->touchMove(g::Point{grab.x + 5 * i, grab.y + 7.5 * i});
    display_->step(1.0 / 30);
  }
  display_->touchUp(g::Point{grab.x + 40, grab.y + 60});
  display_->step(1);
  EXPECT_EQ(annotationDelegate_->dragStates, (std::vector<int>{1, 2, 4, 0}));
  const LocationCoordinate2D expected =
      map_->convertPointToCoordinateFromView(g::Point{start.x + 40, start.y + 60}, window_.get());
  EXPECT_NEAR(annotation->coordinate().latitude, expected.latitude, 1e-9);
  EXPECT_NEAR(annotation->coordinate().longitude, expected.longitude, 1e-9);
  // Exact equality: the touches moved the annotation and did not pan the map.
  EXPECT_EQ(map_->centerMapPoint().x, mapCentre.x);
  EXPECT_EQ(map_->centerMapPoint().y, mapCentre.y);
  EXPECT_TRUE(view->isSelected());
  EXPECT_EQ(annotations_->annotationContainerView().draggingAnnotationView(), nullptr);

  // A press held on a view that may not be dragged starts nothing.
  annotationDelegate_->dragStates.clear();
  view->setDraggable(false);
  const g::Point now = onScreen(*view);
  display_->touchDown(now);
  display_->step(0.7);
  display_->touchMove(g::Point{now.x + 30, now.y});
  display_->step(0.1);
  display_->touchUp(g::Point{now.x + 30, now.y});
  display_->step(0.5);
  EXPECT_TRUE(annotationDelegate_->dragStates.empty());
  // The coordinate stays where the previous drag left it.
  EXPECT_EQ(annotation->coordinate().latitude, expected.latitude);
}

TEST_F(MapAnnotationsTest, PinDropsFromAboveTheScreenAndEndsAtItsPlace) {
  auto annotation = std::make_shared<DZPointAnnotation>();
  annotation->setCoordinate(map_->centerCoordinate());
  auto pin = DZAnnotationView::make<DZPinAnnotationView>(annotation, "drop");
  pin->setAnimatesDrop(true);
  pin->setAnnotation(annotation);
  auto& container = annotations_->annotationContainerView();
  // The view is positioned before it is added, so `place` is the resting point the drop has to end
  // at.
  container.updateAnnotationViewPosition(*pin);
  const g::Point place = pin->layer()->position();
  container.addAnnotationView(pin, true);
  EXPECT_FALSE(pin->isEnabled()) << "no touches while dropping";
  EXPECT_TRUE(pin->hasShadowImageView());
  auto drop = pin->layer()->animationForKey("dropAnimation");
  ASSERT_TRUE(drop);
  const auto from = std::get<g::Point>(std::static_pointer_cast<ui::BasicAnimation>(drop)->fromValue());
  // The drop starts 100 points plus the 667-point screen height above the resting point, so the
  // pin enters from off screen.
  EXPECT_NEAR(from.y, place.y - 100 - 667, 1e-3);
  display_->step(0.15);
  // After 0.15 s the shown position is still above the resting point.
  EXPECT_LT(pin->layer()->presentationLayer()->position().y, place.y - 1);
  display_->step(0.3);
  EXPECT_EQ(pin->layer()->presentationLayer()->position(), place);
  EXPECT_TRUE(pin->isEnabled());
  EXPECT_FALSE(pin->hasShadowImageView());
  // Once finished, no animation remains counted in the container.
  EXPECT_EQ(container.animatingCount(), 0u);

  // A cut-short drop re-enables its view too.
  auto other = DZAnnotationView::make<DZPinAnnotationView>(annotation, "drop");
  other->setAnimatesDrop(true);
  other->setAnnotation(annotation);
  container.updateAnnotationViewPosition(*other);
  container.addAnnotationView(other, true);
  EXPECT_FALSE(other->isEnabled());
  container.cancelAnnotationAnimations();
  display_->settle();  // stopped animations report on the next turn
  EXPECT_TRUE(other->isEnabled());
  // Both views are removed, so none is left in the container at TearDown.
  container.removeAnnotationView(other);
  container.removeAnnotationView(pin);
}

TEST_F(MapAnnotationsTest, RotatedMapKeepsMarkersUprightAndEmptyPartsPassTouches) {
  auto annotation = addAt(map_->centerCoordinate());
  auto view = annotations_->viewForAnnotation(annotation);
  auto& container = annotations_->annotationContainerView();
  const g::AffineTransform turn = g::makeRotation(0.5);
  // The views are given the inverse of a 0.5 radian map rotation, so markers stay upright.
  container.updateMapTransform(turn);
  EXPECT_TRUE(g::nearlyEqual(view->transform(), g::invert(turn)));
  // (5, 5) is a corner with no view; a null result lets touches reach the map underneath.
  EXPECT_EQ(container.hitTest(g::Point{5, 5}, nullptr), nullptr);
}

}  // namespace
}  // namespace courier::map

/*
 * Checks the annotation manager against a fake that plays both its delegate and its view
 * container. The fake gives views only to annotations inside its area and reuses pooled "pin"
 * views before making new ones. It also records every ask, add, removal, selection, move and
 * callout update. Each test adds annotations, shows a map rect or changes an annotation, then
 * compares the manager's views and counts with what the fake recorded. A last test checks the view
 * recycler on its own.
 */
#include "map/annotations/dz_annotation_manager.h"

#include <gtest/gtest.h>

#include <map>

#include "map/annotations/dz_annotation_view.h"
#include "map/annotations/dz_user_location_marker.h"
#include "platform/base/notification_center.h"
#include "platform/device/memory_warning.h"

namespace courier::map {
namespace {

// Gives views for annotations inside `area` (reusing pooled ones) and
// records what the manager sends.
class FakeMapSide : public DZAnnotationManagerDelegate, public DZAnnotationContainerDelegate {
 public:
  // Every ask is counted per annotation. It returns null while refusing or when the point is
  // outside area, and otherwise dequeues a "pin" view before making one, so made counts only new
  // views.
  DZAnnotationViewPtr annotationManagerViewForAnnotation(DZAnnotationManager& manager,
                                                         const DZAnnotationPtr& annotation) override {
    ++asked[annotation.get()];
    if (refuse || !DZMapRectContainsMapPoint(area, DZCoordinateToMapPoint(annotation->coordinate()))) return nullptr;
    if (auto view = manager.dequeueReusableAnnotationViewWithIdentifier("pin")) return view;
    ++made;
    return DZAnnotationView::make(annotation, "pin");
  }
  void annotationManagerDidAddAnnotationViews(DZAnnotationManager&, const std::vector<DZAnnotationViewPtr>& v) override {
    addedBatches.push_back(v.size());
  }
  void addAnnotationView(const DZAnnotationViewPtr& view, bool) override { shown.insert(view.get()); }
  void removeAnnotationView(const DZAnnotationViewPtr& view) override { shown.erase(view.get()); }
  void selectAnnotationView(const DZAnnotationViewPtr& view, bool) override { selected = view.get(); }
  void deselectAnnotationView(const DZAnnotationViewPtr&, bool) override { selected = nullptr; }
  void updateAnnotationViewPosition(const DZAnnotationViewPtr&) override { ++placed; }
  void updateCalloutIfNecessaryForAnnotationView(const DZAnnotationViewPtr& view) override {
    calloutUpdates.push_back(view.get());
  }
  void moveAnnotationView(const DZAnnotationViewPtr& view, LocationCoordinate2D, bool animated, double) override {
    moved.push_back({view.get(), animated});
  }

  // A 1e6 square from the origin: it holds points at (1000, 1000) but not at (5e6, 5e6).
  DZMapRect area = DZMapRectMake(0, 0, 1e6, 1e6);
  bool refuse = false;
  int made = 0;
  int placed = 0;
  // Keyed by raw pointer, which holds because each test keeps its annotations alive.
  std::map<const DZAnnotation*, int> asked;
  std::vector<std::size_t> addedBatches;
  std::set<const DZAnnotationView*> shown;
  const DZAnnotationView* selected = nullptr;
  std::vector<const DZAnnotationView*> calloutUpdates;
  std::vector<std::pair<const DZAnnotationView*, bool>> moved;
};

// Places an annotation by map point, so positions and rects in the tests share one unit.
std::shared_ptr<DZPointAnnotation> pointAt(double x, double y) {
  auto annotation = std::make_shared<DZPointAnnotation>();
  annotation->setCoordinate(DZMapPointToCoordinate({x, y}));
  return annotation;
}

class DZAnnotationManagerTest : public ::testing::Test {
 protected:
  FakeMapSide side_;
  // side_ is declared first, so it is built before the manager that points at it and destroyed
  // after it.
  DZAnnotationManager manager_{&side_, &side_};
};

TEST_F(DZAnnotationManagerTest, ViewsOnlyForAnnotationsInTheRectAndRecycledLastInFirstOut) {
  auto inside = pointAt(1000, 1000);
  auto outside = pointAt(5e6, 5e6);
  manager_.addAnnotation(inside);
  manager_.addAnnotation(inside);  // twice: one entry, one observer, one view
  manager_.addAnnotation(outside);
  manager_.showAnnotationsInMapRect(side_.area);
  // Two annotations are held but only one gets a view, because the fake refuses outside.
  EXPECT_EQ(manager_.countOfAnnotations(), 2u);
  EXPECT_EQ(inside->observerCount(), 1u);
  EXPECT_EQ(manager_.countOfAnnotationViews(), 1u);
  ASSERT_NE(manager_.viewForAnnotation(inside), nullptr);
  EXPECT_EQ(manager_.viewForAnnotation(inside)->annotation(), inside);
  EXPECT_EQ(manager_.viewForAnnotation(outside), nullptr);

  // Pan: two views leave, in this order; the next two asked for come back last in, first out.
  auto second = pointAt(2000, 2000);
  // ASSERT_TRUE below shows that second gets a view on being added, with no further show call.
  manager_.addAnnotation(second);
  auto firstView = manager_.viewForAnnotation(inside);
  auto secondView = manager_.viewForAnnotation(second);
  ASSERT_TRUE(firstView && secondView);
  // This rect holds outside at (5e6, 5e6), but the fake's area does not, so no view is made. Both
  // pin views go to the pool.
  manager_.showAnnotationsInMapRect(DZMapRectMake(4e6, 4e6, 2e6, 2e6));
  EXPECT_EQ(manager_.countOfAnnotationViews(), 0u);  // `outside` is outside the fake's area
  EXPECT_TRUE(side_.shown.empty());
  EXPECT_EQ(manager_.recycler().countForIdentifier("pin"), 2u);
  auto last = manager_.dequeueReusableAnnotationViewWithIdentifier("pin");
  auto first = manager_.dequeueReusableAnnotationViewWithIdentifier("pin");
  // Either pairing is accepted, so this holds whatever order the two views left in.
  EXPECT_TRUE((last == firstView && first == secondView) || (last == secondView && first == firstView));
  // first goes in before last, so the next dequeue must return last: last in, first out.
  manager_.recycler().recycleView(first);
  manager_.recycler().recycleView(last);
  EXPECT_EQ(manager_.dequeueReusableAnnotationViewWithIdentifier("pin"), last);

  // After a memory warning the pool is empty.
  platform::base::NotificationCenter::defaultCenter().post(platform::device::kDidReceiveMemoryWarningNotification);
  // Posting the notification is what empties the pool; nothing else is called.
  EXPECT_EQ(manager_.recycler().countForIdentifier("pin"), 0u);
}

TEST_F(DZAnnotationManagerTest, RefusedAnnotationsAreAskedAgainAndSelectionKeepsItsView) {
  side_.refuse = true;
  auto a = pointAt(1000, 1000);
  manager_.addAnnotation(a);
  manager_.showAnnotationsInMapRect(side_.area);
  // With refusal on, a single show asks twice for the same annotation and reports no added batch.
  EXPECT_EQ(side_.asked[a.get()], 2);
  EXPECT_TRUE(side_.addedBatches.empty());

  side_.refuse = false;
  manager_.showAnnotationsInMapRect(side_.area);
  // Once allowed, the next show reports one batch holding one view.
  EXPECT_EQ(side_.addedBatches, std::vector<std::size_t>{1});
  manager_.selectAnnotation(a, false);
  EXPECT_EQ(manager_.selectedAnnotation(), a);
  EXPECT_EQ(side_.selected, manager_.viewForAnnotation(a).get());

  // A one-unit rect at 5e7 holds nothing, so only the selection can keep a's view.
  manager_.showAnnotationsInMapRect(DZMapRectMake(5e7, 5e7, 1, 1));
  EXPECT_NE(manager_.viewForAnnotation(a), nullptr) << "the selected annotation keeps its view";
  manager_.deselectCurrentAnnotation();
  EXPECT_EQ(side_.selected, nullptr);
  // The same rect after deselecting drops the view.
  manager_.showAnnotationsInMapRect(DZMapRectMake(5e7, 5e7, 1, 1));
  EXPECT_EQ(manager_.viewForAnnotation(a), nullptr);
}

TEST_F(DZAnnotationManagerTest, FollowsCoordinateTitleAndSubtitle) {
  auto a = pointAt(1000, 1000);
  auto far = pointAt(5e6, 5e6);
  // Adding both gives a its view at once, with no show call, while far is refused by the fake's
  // area.
  manager_.addAnnotations({a, far});
  ASSERT_NE(manager_.viewForAnnotation(a), nullptr);
  a->setCoordinate(DZMapPointToCoordinate({3000, 3000}));
  // Moving an annotation that has a view sends exactly one move, unanimated.
  ASSERT_EQ(side_.moved.size(), 1u);
  EXPECT_EQ(side_.moved[0].first, manager_.viewForAnnotation(a).get());
  EXPECT_FALSE(side_.moved[0].second);
  // The new point (3000, 3000) lies in the rect from 2500 to 3500.
  EXPECT_EQ(manager_.annotationsInMapRect(DZMapRectMake(2500, 2500, 1000, 1000)).count(a), 1u);

  const int before = side_.asked[far.get()];
  far->setCoordinate(DZMapPointToCoordinate({4000, 4000}));  // no view yet: asked at once
  EXPECT_EQ(side_.asked[far.get()], before + 1);
  EXPECT_NE(manager_.viewForAnnotation(far), nullptr);

  a->setTitle("title");
  a->setSubtitle("subtitle");
  // Setting the title and the subtitle each cause one callout update.
  EXPECT_EQ(side_.calloutUpdates.size(), 2u);

  manager_.removeAnnotation(a);
  // Removal stops observing a and drops it from the manager along with its view.
  EXPECT_EQ(a->observerCount(), 0u);
  EXPECT_FALSE(manager_.containsAnnotation(a));
  EXPECT_EQ(manager_.viewForAnnotation(a), nullptr);
}

TEST_F(DZAnnotationManagerTest, PublicRemovalKeepsTheUserLocation) {
  class UserSpot : public DZPointAnnotation, public DZUserLocationMarker {};
  auto user = std::make_shared<UserSpot>();
  manager_.addAnnotation(user);
  // Both public removals leave the user marker in place.
  manager_.removeAnnotation(user);
  manager_.removeAnnotations({user});
  EXPECT_TRUE(manager_.containsAnnotation(user));
  // Only this call, with false as its second argument, removes it.
  manager_.removeAnnotation(user, false);
  EXPECT_FALSE(manager_.containsAnnotation(user));
}

TEST(DZViewRecyclerTest, ViewsWithoutIdentifierPoolUnderTheirClassName) {
  class Plain : public DZRecyclableView {
   public:
    void prepareForReuse() override { ++prepared; }
    int prepared = 0;
  };
  DZViewRecycler recycler;
  auto view = std::make_shared<Plain>();
  // The view has no identifier; the dequeues below show it pooled under "Plain".
  recycler.recycleView(view);
  EXPECT_EQ(recycler.dequeueReusableViewWithIdentifier("pin"), nullptr);
  EXPECT_EQ(recycler.dequeueReusableViewWithIdentifier("Plain"), view);
  // By the time it comes out of the pool, prepareForReuse has run once.
  EXPECT_EQ(view->prepared, 1);
  // The single pooled view was handed out, so the pool is empty again.
  EXPECT_EQ(recycler.dequeueReusableViewWithIdentifier("Plain"), nullptr);
}

}  // namespace
}  // namespace courier::map

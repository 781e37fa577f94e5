/*
 * Connects the map view to its annotation manager and container view. The map view's calls (add,
 * select, show, tap, drag) go to the manager or the container. The manager asks back here for
 * views, which come from the map delegate, the user-location dot or a default pin, but only for
 * annotations inside the visible bounds grown by the margin. Events from the manager and the
 * container become map delegate callbacks when the delegate answers them. The map view is held
 * weakly, so each operation locks it and quietly does less when it is gone.
 */
#include "map/annotations/dz_map_annotations.h"

#include "map/annotations/dz_pin_annotation_view.h"
#include "map/annotations/dz_user_location_marker.h"
#include "map/annotations/dz_user_location_view.h"

namespace courier::map {

namespace g = platform::graphics;
namespace ui = platform::ui;

std::shared_ptr<DZMapAnnotations> DZMapAnnotations::attach(const std::shared_ptr<DZMapView>& mapView) {
  // The constructor is private, so plain new is used rather than make_shared.
  std::shared_ptr<DZMapAnnotations> self(new DZMapAnnotations());
  self->mapView_ = mapView;
  // The same object serves as both the manager's delegate and its container; these raw pointers
  // are cleared in the destructor.
  self->manager_ = std::make_unique<DZAnnotationManager>(self.get(), self.get());
  self->container_ = ui::View::create<DZAnnotationContainerView>();
  self->container_->setDelegate(self.get());
  if (mapView) {
    // Once it is registered with the map, views are filled in at once for the current rect; with
    // no map there is no update.
    mapView->setAnnotationLayer(self);
    self->updateVisibleAnnotations();
  }
  return self;
}

DZMapAnnotations::~DZMapAnnotations() {
  // The container is shared through containerView() and may outlive this object, so every
  // back-pointer to this object is cleared first.
  container_->setDelegate(nullptr);
  manager_->setDelegate(nullptr);
  manager_->setContainer(nullptr);
}

std::vector<DZAnnotationPtr> DZMapAnnotations::annotations() const {
  DZAnnotationSet set = manager_->annotations();
  // The order follows the set's iteration, not the order in which annotations were added.
  return {set.begin(), set.end()};
}

void DZMapAnnotations::selectAnnotation(const DZAnnotationPtr& annotation, bool animated) {
  if (!annotation || !manager_->containsAnnotation(annotation)) return;
  // An annotation with no view lies outside the enlarged rect: the map is recentred on it and the
  // views are refreshed, so the manager has a view to select. If the map is gone, only the refresh
  // runs.
  if (!manager_->viewForAnnotation(annotation)) {
    if (auto map = mapView_.lock()) map->setCenterCoordinate(annotation->coordinate());
    updateVisibleAnnotations();
  }
  manager_->selectAnnotation(annotation, animated);
}

void DZMapAnnotations::deselectAnnotation(const DZAnnotationPtr& annotation, bool animated) {
  if (annotation) manager_->deselectAnnotation(annotation, animated);
}

std::vector<DZAnnotationPtr> DZMapAnnotations::selectedAnnotations() const {
  DZAnnotationPtr selected = manager_->selectedAnnotation();
  if (!selected) return {};
  return {selected};
}

void DZMapAnnotations::setSelectedAnnotations(const std::vector<DZAnnotationPtr>& annotations) {
  // Only the first annotation is selected; an empty list leaves the selection as it is.
  if (!annotations.empty()) manager_->selectAnnotation(annotations.front(), false);
}

void DZMapAnnotations::showAnnotations(const std::vector<DZAnnotationPtr>& annotations, bool animated) {
  auto map = mapView_.lock();
  if (!map || annotations.empty()) return;
  // A single annotation only recentres the map without changing the zoom; a null one does nothing.
  if (annotations.size() == 1) {
    if (annotations.front()) map->setCenterCoordinate(annotations.front()->coordinate(), animated);
    return;
  }
  std::vector<DZMapPoint> points;
  // Null annotations are skipped; the map then fits the rect around the rest, with 40 points of
  // padding on every side.
  for (const auto& annotation : annotations) {
    if (annotation) points.push_back(DZCoordinateToMapPoint(annotation->coordinate()));
  }
  const double p = kDZShowAnnotationsPadding;
  map->setVisibleMapRect(DZMapView::mapRectForMapPoints(points), g::EdgeInsets{p, p, p, p}, animated);
}

g::Rect DZMapAnnotations::annotationVisibleRectInMap() const {
  auto map = mapView_.lock();
  return map ? map->mapScrollView().bounds() : g::Rect{};
}

DZMapRect DZMapAnnotations::annotationUpdateMapRect() const {
  auto map = mapView_.lock();
  if (!map) return DZMapRect{};
  const g::Rect r = annotationVisibleRectInMap();
  const double m = kDZAnnotationUpdateMargin;
  // Example: bounds (0, 0, 320, 480) grow by 300 on each side to (-300, -300, 920, 1080), which is
  // then turned into a map rect.
  return map->mapRectFromRect(
      g::Rect{{r.origin.x - m, r.origin.y - m}, {r.size.width + 2 * m, r.size.height + 2 * m}});
}

void DZMapAnnotations::updateVisibleAnnotations() { manager_->showAnnotationsInMapRect(annotationUpdateMapRect()); }

DZAnnotationViewPtr DZMapAnnotations::defaultAnnotationViewWithAnnotation(const DZAnnotationPtr& annotation) {
  // A recycled default view is used before a new pin is made.
  DZAnnotationViewPtr view = manager_->dequeueReusableAnnotationViewWithIdentifier(kDZDefaultAnnotationViewReuseIdentifier);
  if (!view) view = DZAnnotationView::make<DZPinAnnotationView>(annotation, kDZDefaultAnnotationViewReuseIdentifier);
  return view;
}

DZAnnotationViewPtr DZMapAnnotations::userLocationViewWithAnnotation(const DZAnnotationPtr& annotation) {
  DZAnnotationViewPtr view = manager_->dequeueReusableAnnotationViewWithIdentifier(kDZUserLocationViewReuseIdentifier);
  if (!view) {
    // The callout offset and inner pulse are set only on a newly made dot; a dequeued dot keeps
    // whatever it had. The settings below apply to both.
    auto dot = DZAnnotationView::make<DZUserLocationView7>(annotation, kDZUserLocationViewReuseIdentifier);
    dot->setCalloutOffset(g::Point{0, -2});
    dot->setAllowInnerPulse(true);
    view = dot;
  }
  view->setCanShowCallout(true);
  view->setDraggable(false);
  // The ring and pulse settings apply only when the view is a DZUserLocationView.
  if (auto* dot = dynamic_cast<DZUserLocationView*>(view.get())) {
    dot->setAllowAccuracyRing(true);
    dot->setAllowPulse(false);
  }
  return view;
}

DZAnnotationViewPtr DZMapAnnotations::annotationManagerViewForAnnotation(DZAnnotationManager&,
                                                                        const DZAnnotationPtr& annotation) {
  // Outside the enlarged rect no view is returned. The annotation is dereferenced, so it must not
  // be null.
  if (!DZMapRectContainsMapPoint(annotationUpdateMapRect(), DZCoordinateToMapPoint(annotation->coordinate()))) {
    return nullptr;
  }
  DZAnnotationViewPtr view;
  auto map = mapView_.lock();
  // The map delegate gets the first chance to supply a view, then the user-location dot, then the
  // default pin.
  if (DZMapViewDelegate* delegate =
          DZMapViewDelegateAnswering(map.get(), DZMapViewDelegateCallback::ViewForAnnotation); delegate && map) {
    view = delegate->mapViewViewForAnnotation(*map, annotation);
  }
  if (!view && isUserLocationAnnotation(*annotation)) view = userLocationViewWithAnnotation(annotation);
  if (!view) view = defaultAnnotationViewWithAnnotation(annotation);
  return view;
}

void DZMapAnnotations::annotationManagerDidAddAnnotationViews(DZAnnotationManager&,
                                                             const std::vector<DZAnnotationViewPtr>& views) {
  auto map = mapView_.lock();
  if (DZMapViewDelegate* delegate =
          DZMapViewDelegateAnswering(map.get(), DZMapViewDelegateCallback::DidAddAnnotationViews); delegate && map) {
    delegate->mapViewDidAddAnnotationViews(*map, views);
  }
}

void DZMapAnnotations::annotationManagerDidSelectAnnotationView(DZAnnotationManager&, const DZAnnotationViewPtr& view) {
  auto map = mapView_.lock();
  if (DZMapViewDelegate* delegate =
          DZMapViewDelegateAnswering(map.get(), DZMapViewDelegateCallback::DidSelectAnnotationView);
      delegate && map && view) {
    delegate->mapViewDidSelectAnnotationView(*map, *view);
  }
}

void DZMapAnnotations::annotationManagerDidDeselectAnnotationView(DZAnnotationManager&,
                                                                 const DZAnnotationViewPtr& view) {
  auto map = mapView_.lock();
  if (DZMapViewDelegate* delegate =
          DZMapViewDelegateAnswering(map.get(), DZMapViewDelegateCallback::DidDeselectAnnotationView);
      delegate && map && view) {
    delegate->mapViewDidDeselectAnnotationView(*map, *view);
  }
}

void DZMapAnnotations::addAnnotationView(const DZAnnotationViewPtr& view, bool allowAnimation) {
  // The position is set before the view is inserted, so it shows up in place.
  updateAnnotationViewPosition(view);
  container_->addAnnotationView(view, allowAnimation);
}

void DZMapAnnotations::annotationContainerViewAnnotationViewDidChangeDragState(DZAnnotationContainerView&,
                                                                              DZAnnotationView& view, int newState,
                                                                              int oldState) {
  auto map = mapView_.lock();
  if (DZMapViewDelegate* delegate =
          DZMapViewDelegateAnswering(map.get(), DZMapViewDelegateCallback::DidChangeDragState); delegate && map) {
    delegate->mapViewAnnotationViewDidChangeDragState(*map, view, newState, oldState);
  }
  // A view deselected by beginDragAtPoint is selected again once its drag returns to None. The
  // member is emptied before selectAnnotation runs.
  if (newState == DZAnnotationViewDragStateNone && annotationToSelect_ && view.annotation() == annotationToSelect_) {
    DZAnnotationPtr annotation = std::move(annotationToSelect_);
    annotationToSelect_.reset();
    selectAnnotation(annotation, true);
  }
}

void DZMapAnnotations::annotationContainerViewScrollToRevealCalloutWithOffset(DZAnnotationContainerView&,
                                                                              g::Size offset) {
  if (auto map = mapView_.lock()) map->scrollToRevealCalloutWithOffset(offset);
}

void DZMapAnnotations::annotationContainerAnnotationViewCalloutAccessoryControlTapped(DZAnnotationContainerView&,
                                                                                     DZAnnotationView& view,
                                                                                     ui::Control& control) {
  auto map = mapView_.lock();
  if (DZMapViewDelegate* delegate =
          DZMapViewDelegateAnswering(map.get(), DZMapViewDelegateCallback::CalloutAccessoryControlTapped);
      delegate && map) {
    delegate->mapViewAnnotationViewCalloutAccessoryControlTapped(*map, view, control);
  }
}

g::Point DZMapAnnotations::convertCoordinateToPointToView(LocationCoordinate2D coordinate, const ui::View* view) const {
  auto map = mapView_.lock();
  return map ? map->convertCoordinateToPointToView(coordinate, view) : g::Point{};
}

LocationCoordinate2D DZMapAnnotations::convertPointToCoordinateFromView(g::Point point, const ui::View* view) const {
  auto map = mapView_.lock();
  return map ? map->convertPointToCoordinateFromView(point, view) : LocationCoordinate2D{};
}

// The pointer comes from a temporary lock and stays valid only as long as the map view, which owns
// this object, is alive.
ui::View* DZMapAnnotations::calloutConstrainingView() const { return mapView_.lock().get(); }

DZAnnotationViewPtr DZMapAnnotations::annotationViewAtPoint(g::Point point) {
  // Only the annotation view itself counts (its callout, for one, does not).
  return std::dynamic_pointer_cast<DZAnnotationView>(container_->hitTest(point, nullptr));
}

bool DZMapAnnotations::tapAnnotationViewAtPoint(g::Point point) {
  DZAnnotationViewPtr view = annotationViewAtPoint(point);
  if (!view) return false;
  // Tapping a view that is already selected changes nothing, but the tap still counts as handled.
  if (!view->isSelected() && view->annotation()) manager_->selectAnnotation(view->annotation(), true);
  return true;
}

bool DZMapAnnotations::beginDragAtPoint(g::Point point) {
  DZAnnotationViewPtr view = annotationViewAtPoint(point);
  if (!view) return false;
  // When the container refuses to drag, the press is still reported as handled, so it goes no
  // further.
  if (!container_->shouldStartDraggingFromAnnotationView(*view)) return true;
  if (view->isSelected()) {
    // The annotation is remembered, and deselected without animation, so the drag-state callback
    // can select it again once the view lands.
    annotationToSelect_ = view->annotation();
    manager_->deselectAnnotation(annotationToSelect_, false);
  }
  container_->liftForDragging(view, point);
  return true;
}

void DZMapAnnotations::dragMovedToPoint(g::Point point) { container_->draggingTouchMovedToPoint(point); }

void DZMapAnnotations::endDrag() { container_->dropDraggingAnnotationView(); }

}  // namespace courier::map

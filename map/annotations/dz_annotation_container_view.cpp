/*
 * Keeps annotation views as subviews, counter-rotated by the inverse of the map transform, and
 * drives selection, the callout and the drag of one view at a time. addAnnotationView disables a
 * view while it is added; when a drop animation runs, the view stays disabled until that
 * animation's completion re-enables it. The set of dropping views lets cancelAnnotationAnimations
 * stop them all. A drag goes Starting, Dragging, then Ending or Canceling, then None, with every
 * step passing through setAnnotationViewDragState, which writes the new coordinate back and tells
 * the delegate.
 */
#include "map/annotations/dz_annotation_container_view.h"

#include <string>
#include <vector>

#include "platform/base/value.h"
#include "platform/ui/views/accessibility.h"

namespace courier::map {

namespace base = platform::base;
namespace g = platform::graphics;
namespace ui = platform::ui;

void DZAnnotationContainerView::initWithFrame(const g::Rect& frame) {
  ui::View::initWithFrame(frame);
  mapTransform_ = g::kAffineIdentity;
  draggingTouchOffset_ = {};
  annotationViewDidDragged_ = false;
}

// Delegates are cleared so that subviews and the callout that outlive the container cannot call
// back into it.
DZAnnotationContainerView::~DZAnnotationContainerView() {
  {
    std::lock_guard lock(animatingMutex_);
    animatingAnnotationViews_.clear();
  }
  for (const auto& subview : subviews()) {
    if (auto* view = dynamic_cast<DZAnnotationView*>(subview.get())) view->setDelegate(nullptr);
  }
  if (calloutView_) calloutView_->setDelegate(nullptr);
}

void DZAnnotationContainerView::addAnnotationView(const std::shared_ptr<DZAnnotationView>& view, bool allowAnimation) {
  if (!view) return;
  view->setDelegate(this);
  // A new view starts counter-rotated like its siblings, so it stays upright on a rotated map.
  view->setTransform(g::invert(mapTransform_));
  bool enabled;
  bool visible;
  {
    std::lock_guard lock(mutex_);
    // The view's enabled flag is saved and cleared so it takes no touches while being added. It is
    // restored either at the end of this method or, when a drop animation runs, from that
    // animation's completion.
    enabled = view->isEnabled();
    view->setEnabled(false);
    addSubview(view);
    visible = view->isVisible();
  }
  auto* animation = dynamic_cast<DZAnnotationViewAnimation*>(view.get());
  if (visible && allowAnimation && animation) {
    {
      std::lock_guard lock(animatingMutex_);
      animatingAnnotationViews_.insert(view);
    }
    std::weak_ptr<DZAnnotationContainerView> weakSelf =
        std::static_pointer_cast<DZAnnotationContainerView>(sharedView());
    std::weak_ptr<DZAnnotationView> weakView = view;
    animation->performStartDropAnimationWithBlock([weakSelf, weakView, enabled] {
      auto self = weakSelf.lock();
      auto v = weakView.lock();
      // If the view is gone there is nothing to re-enable. If only the container is gone, the view
      // is still re-enabled but no set is left to update.
      if (!v) return;
      v->setEnabled(enabled);
      if (self) {
        std::lock_guard lock(self->animatingMutex_);
        self->animatingAnnotationViews_.erase(v);
      }
    });
    return;
  }
  view->setEnabled(enabled);
}

void DZAnnotationContainerView::removeAnnotationView(const std::shared_ptr<DZAnnotationView>& view) {
  if (!view) return;
  // Deselecting first also dismisses the callout, so no selection or callout refers to a view that
  // has left the container.
  if (view == selectedAnnotationView_) deselectAnnotationView(view, false);
  std::lock_guard lock(mutex_);
  view->setAnnotation(nullptr);
  view->setDelegate(nullptr);
  view->setTransform(g::kAffineIdentity);
  view->removeFromSuperview();
}

void DZAnnotationContainerView::updateAnnotationViewPosition(DZAnnotationView& view) {
  // Views without an annotation keep their center. Otherwise the delegate converts the coordinate,
  // and the center becomes (0, 0) when there is no delegate.
  if (!view.annotation()) return;
  view.setCenter(calculateAnnotationCenterForCoordinate(view.annotation()->coordinate()));
}

void DZAnnotationContainerView::cancelAnnotationAnimations() {
  std::vector<std::shared_ptr<DZAnnotationView>> animating;
  {
    std::lock_guard lock(animatingMutex_);
    // The set is emptied before the animations stop, so completions that erase from it find
    // nothing and take a mutex this thread no longer holds.
    animating.assign(animatingAnnotationViews_.begin(), animatingAnnotationViews_.end());
    animatingAnnotationViews_.clear();
  }
  // Outside the set's lock: the drops' completions run from here.
  for (const auto& view : animating) {
    if (auto* animation = dynamic_cast<DZAnnotationViewAnimation*>(view.get())) animation->removeAllAnimations();
  }
}

std::size_t DZAnnotationContainerView::animatingCount() const {
  std::lock_guard lock(animatingMutex_);
  return animatingAnnotationViews_.size();
}

void DZAnnotationContainerView::updateMapTransform(const g::AffineTransform& transform) {
  // Every subview gets the inverse, so on a map rotated by 30 degrees each view is turned by -30
  // degrees relative to the container, which leaves it upright on screen.
  mapTransform_ = transform;
  std::lock_guard lock(mutex_);
  const g::AffineTransform inverse = g::invert(transform);
  for (const auto& subview : subviews()) subview->setTransform(inverse);
}

void DZAnnotationContainerView::selectAnnotationView(const std::shared_ptr<DZAnnotationView>& view, bool animated) {
  // Selecting null or the view already selected does nothing. Selection brings the view to the
  // front so it draws above overlapping markers.
  if (!view || view == selectedAnnotationView_) return;
  view->setSelected(true, animated);
  selectedAnnotationView_ = view;
  bringSubviewToFront(view.get());
  if (!view->canShowCallout()) return;
  showCalloutViewForAnnotationView(*view, animated);
  // The callout lies inside the marker, which screen readers take as one
  // button: what it says is told as it opens.
  const auto& annotation = view->annotation();
  // Example: title "Depot" and subtitle "Gate 4" announce "Depot Gate 4"; a subtitle alone
  // announces "Gate 4"; with neither, nothing is posted.
  std::string said = annotation ? annotation->title().value_or("") : std::string();
  if (const std::string subtitle = annotation ? annotation->subtitle().value_or("") : std::string(); !subtitle.empty()) {
    said += said.empty() ? subtitle : " " + subtitle;
  }
  if (!said.empty()) ui::accessibilityPostNotification(ui::AccessibilityNotification::Announcement, base::Value(said));
}

void DZAnnotationContainerView::deselectAnnotationView(const std::shared_ptr<DZAnnotationView>& view, bool animated) {
  // Only the current selection can be deselected; the view is sent to the back and any callout is
  // dismissed.
  if (!view || view != selectedAnnotationView_) return;
  view->setSelected(false, animated);
  sendSubviewToBack(view.get());
  selectedAnnotationView_.reset();
  if (calloutView_) calloutView_->dismissCalloutAnimated(animated);
}

void DZAnnotationContainerView::showCalloutViewForAnnotationView(DZAnnotationView& view, bool animated) {
  // The callout is made once and reused, but its content is refreshed from the view and its
  // annotation on every call, so a changed title shows when this runs again.
  if (!calloutView_) {
    calloutView_ = DZCalloutView::platformCalloutView();
    calloutView_->setExclusiveTouch(true);
    calloutView_->setDelegate(this);
  }
  const auto& annotation = view.annotation();
  calloutView_->setTitle(annotation ? annotation->title() : std::nullopt);
  calloutView_->setSubtitle(annotation ? annotation->subtitle() : std::nullopt);
  calloutView_->setRightAccessoryView(view.rightCalloutAccessoryView());
  calloutView_->setLeftAccessoryView(view.leftCalloutAccessoryView());
  calloutView_->setCalloutOffset(view.calloutOffset());
  ui::View* constraining = delegate_ ? delegate_->calloutConstrainingView() : nullptr;
  // Without a delegate or a constraining view, the callout is kept inside this container.
  calloutView_->presentCalloutFromRect(view.bounds(), view, constraining ? *constraining : static_cast<ui::View&>(*this),
                                       animated);
}

void DZAnnotationContainerView::updateCalloutIfNecessaryForAnnotationView(const std::shared_ptr<DZAnnotationView>& view) {
  // With nothing selected (a null view) no callout is presented.
  if (view && view == selectedAnnotationView_ && calloutView_) showCalloutViewForAnnotationView(*view, false);
}

bool DZAnnotationContainerView::shouldStartDraggingFromAnnotationView(const DZAnnotationView& view) const {
  return view.isDraggable() && view.annotation() && view.annotation()->respondsToSetCoordinate();
}

void DZAnnotationContainerView::liftForDragging(const std::shared_ptr<DZAnnotationView>& view, g::Point touchPoint) {
  if (!view) return;
  draggingAnnotationView_ = view;
  setAnnotationViewDragState(DZAnnotationViewDragStateStarting, true);
  const g::Point c = view->center();
  const g::Point offset = view->centerOffset();
  // The offset is measured from the view's anchor, its center minus centerOffset. With a zero
  // centerOffset, a touch at (110, 205) on a view centered at (100, 200) gives (10, 5).
  draggingTouchOffset_ = g::Point{touchPoint.x - (c.x - offset.x), touchPoint.y - (c.y - offset.y)};
  if (auto* animation = dynamic_cast<DZAnnotationViewAnimation*>(view.get())) {
    std::weak_ptr<DZAnnotationContainerView> weakSelf =
        std::static_pointer_cast<DZAnnotationContainerView>(sharedView());
    // Dragging is entered only when the lift animation ends; a move that arrives before then stops
    // the lift early.
    animation->performDragLiftAnimationWithBlock([weakSelf] {
      if (auto self = weakSelf.lock()) self->setAnnotationViewDragState(DZAnnotationViewDragStateDragging, true);
    });
  } else {
    setAnnotationViewDragState(DZAnnotationViewDragStateDragging, true);
  }
}

void DZAnnotationContainerView::draggingTouchMovedToPoint(g::Point touchPoint) {
  if (!draggingAnnotationView_) return;
  std::shared_ptr<DZAnnotationView> view = draggingAnnotationView_;
  if (view->dragState() != DZAnnotationViewDragStateDragging) {
    if (auto* animation = dynamic_cast<DZAnnotationViewAnimation*>(view.get())) animation->removeAllAnimations();
  }
  // This flag is set on the first move; a press that never moves ends as Canceling and writes no
  // coordinate.
  annotationViewDidDragged_ = true;
  // Continuing the example, a touch moved to (150, 250) places the center at (140, 245), keeping
  // the grip point under the finger.
  view->setCenter(g::Point{touchPoint.x - draggingTouchOffset_.x, touchPoint.y - draggingTouchOffset_.y});
}

void DZAnnotationContainerView::dropDraggingAnnotationView() {
  if (!draggingAnnotationView_) return;
  std::shared_ptr<DZAnnotationView> view = draggingAnnotationView_;
  const bool moved = annotationViewDidDragged_;
  setAnnotationViewDragState(moved ? DZAnnotationViewDragStateEnding : DZAnnotationViewDragStateCanceling, true);
  // The final None state, which clears the drag, comes from the drop animation's completion when
  // the view animates, and at once otherwise.
  if (auto* animation = dynamic_cast<DZAnnotationViewAnimation*>(view.get())) {
    std::weak_ptr<DZAnnotationContainerView> weakSelf =
        std::static_pointer_cast<DZAnnotationContainerView>(sharedView());
    animation->performDragDropAnimationWithBlock(
        [weakSelf] {
          if (auto self = weakSelf.lock()) self->setAnnotationViewDragState(DZAnnotationViewDragStateNone, true);
        },
        !moved);
  } else {
    setAnnotationViewDragState(DZAnnotationViewDragStateNone, true);
  }
}

void DZAnnotationContainerView::setAnnotationViewDragState(int state, bool animated) {
  if (!draggingAnnotationView_) return;
  std::shared_ptr<DZAnnotationView> view = draggingAnnotationView_;
  const int old = view->dragState();
  // Setting the same state twice does nothing, so a repeated state causes no second delegate
  // callback.
  if (old == state) return;
  view->setDragState(state, animated);
  // The coordinate is written back only for a drag that moved, using the view's anchor (center
  // minus centerOffset) converted by the delegate; setting it notifies the annotation's observers.
  if ((state == DZAnnotationViewDragStateCanceling || state == DZAnnotationViewDragStateEnding) &&
      annotationViewDidDragged_ && delegate_ && view->annotation()) {
    const g::Point c = view->center();
    const g::Point offset = view->centerOffset();
    view->annotation()->setCoordinate(
        delegate_->convertPointToCoordinateFromView(g::Point{c.x - offset.x, c.y - offset.y}, this));
  }
  if (delegate_) delegate_->annotationContainerViewAnnotationViewDidChangeDragState(*this, *view, state, old);
  // None ends the drag: the view reference, touch offset and moved flag are reset for the next
  // long-press.
  if (state == DZAnnotationViewDragStateNone) {
    draggingAnnotationView_.reset();
    draggingTouchOffset_ = {};
    annotationViewDidDragged_ = false;
  }
}

g::Point DZAnnotationContainerView::calculateAnnotationCenterForCoordinate(LocationCoordinate2D coordinate) const {
  return delegate_ ? delegate_->convertCoordinateToPointToView(coordinate, this) : g::Point{0, 0};
}

std::shared_ptr<ui::View> DZAnnotationContainerView::hitTest(g::Point p, const ui::Event* event) {
  std::shared_ptr<ui::View> hit = ui::View::hitTest(p, event);
  // Returning null for the container itself lets touches on its empty parts reach the map below.
  return hit.get() == this ? nullptr : hit;
}

void DZAnnotationContainerView::annotationViewCalloutAccessoryControlTapped(DZAnnotationView& view,
                                                                             ui::Control& control) {
  if (delegate_) delegate_->annotationContainerAnnotationViewCalloutAccessoryControlTapped(*this, view, control);
}

g::AffineTransform DZAnnotationContainerView::annotationViewGetMapTransform(DZAnnotationView&) { return mapTransform_; }

g::Rect DZAnnotationContainerView::annotationVisibleRect() {
  return delegate_ ? delegate_->annotationVisibleRect() : bounds();
}

double DZAnnotationContainerView::calloutViewDelayForRepositionWithSize(DZCalloutView&, g::Size offset) {
  if (delegate_) {
    // The overflow is negated before the delegate scrolls by it, and the returned third of a
    // second is the delay given to the callout for its reposition.
    delegate_->annotationContainerViewScrollToRevealCalloutWithOffset(*this, g::Size{-offset.width, -offset.height});
  }
  return kDZCalloutRepositionDelay;
}

}  // namespace courier::map

// DZMapView: scroll-view callbacks, the content-offset observation, the
// region events, gestures and rotation.

#include <cmath>

#include "map/controls/dz_compass_view.h"
#include "map/core/dz_map_view.h"
#include "platform/threads/dispatch_queue.h"
#include "platform/threads/operation.h"
#include "platform/threads/operation_queue.h"
#include "platform/ui/controls/control.h"
#include "platform/ui/layers/animation.h"
#include "platform/ui/layers/layer.h"
#include "platform/ui/views/long_press_gesture_recognizer.h"
#include "platform/ui/views/pan_gesture_recognizer.h"
#include "platform/ui/views/pinch_gesture_recognizer.h"
#include "platform/ui/views/rotation_gesture_recognizer.h"
#include "platform/ui/views/tap_gesture_recognizer.h"
#include "platform/ui/views/touch.h"

namespace courier::map {

namespace g = platform::graphics;
namespace ui = platform::ui;

namespace {
// Compared per axis with the pan summed in accumulatedDelta_, in points.
constexpr double kAnnotationRefreshDistance = 300.0;  // points panned before visible annotations refresh
}  // namespace

// ---- Scroll view ----

std::shared_ptr<ui::View> DZMapView::viewForZoomingInScrollView(ui::ScrollView&) { return scrollContentView_; }

// A user drag drops the tracking mode one step and opens a move change, not animated.
void DZMapView::scrollViewWillBeginDragging(ui::ScrollView&) {
  decreaseUserTrackingMode();
  registerRegionChangeEventByZoom(false, false);
}

void DZMapView::scrollViewDidEndDragging(ui::ScrollView&, bool decelerate) {
  // When deceleration follows, scrollViewDidEndDecelerating closes the change instead.
  if (!decelerate) completeRegionChangeEventByZoom(false, false);
}

void DZMapView::scrollViewDidEndDecelerating(ui::ScrollView&) { completeRegionChangeEventByZoom(false, false); }

// A programmatic scroll animation closes the move as animated.
void DZMapView::scrollViewDidEndScrollingAnimation(ui::ScrollView&) { completeRegionChangeEventByZoom(false, true); }

void DZMapView::scrollViewWillBeginZooming(ui::ScrollView& scrollView, ui::View*) {
  // Set before registering, so contentOffsetChanged and the tap handlers see the zoom from its
  // first step.
  mapScrollViewIsZooming_ = true;
  // A pinch counts as not animated, a programmatic zoom as animated.
  const bool pinching = scrollView.pinchGestureRecognizer() &&
                        (scrollView.pinchGestureRecognizer()->state() == ui::GestureRecognizerState::Began ||
                         scrollView.pinchGestureRecognizer()->state() == ui::GestureRecognizerState::Changed);
  registerRegionChangeEventByZoom(true, !pinching);
}

void DZMapView::scrollViewDidEndZooming(ui::ScrollView&, ui::View*, double) {
  mapScrollViewIsZooming_ = false;
  // Carries the animated flag last stored, normally the one set when the zoom was registered.
  completeRegionChangeEventByZoom(true, changeRegionEventAnimated_);
  juggleForZoom();
  // Annotations refresh here because contentOffsetChanged skips the refresh while
  // mapScrollViewIsZooming_ is set.
  updateVisibleAnnotations();
}

void DZMapView::scrollViewDidZoom(ui::ScrollView&) {
  if (annotationLayer_) annotationLayer_->cancelAnnotationAnimations();
  // Zooming out below level 6.1 drops the tracking mode.
  if (zoomLevel_ < 6.1) decreaseUserTrackingMode();
  if (annotationLayer_) annotationLayer_->updateVisibleAnnotationsPosition();
  // Animated only for the last step of a zoom that is ending.
  if (userLocating_) userLocating_->updateUserLocationView(mapScrollViewIsZooming_ && !scrollView_->isZooming());
  std::weak_ptr<DZMapView> weak = self();
  // Posted to the main queue, so the update runs after this callback returns. It reads zoomLevel_
  // and the animated flag when it runs, and does nothing if the map view is gone.
  platform::threads::DispatchQueue::main()->async([weak] {
    if (auto view = weak.lock()) view->updateScaleViewWithZoomLevel(view->zoomLevel_, view->changeRegionEventAnimated_, 0.2);
  });
}

void DZMapView::contentOffsetChanged(g::Point oldOffset, g::Point newOffset) {
  // Moves under 0.001 points on both axes are ignored and leave lastContentOffset_ as it was.
  if (std::fabs(oldOffset.x - newOffset.x) < 0.001 && std::fabs(oldOffset.y - newOffset.y) < 0.001) return;
  // These conditions must all hold: zoom flagged but no longer active, content narrower than last
  // seen, and y unchanged. The offset and size are then only recorded.
  if (mapScrollViewIsZooming_ && !scrollView_->isZooming() &&
      lastContentSize_.width > scrollView_->contentSize().width && newOffset.y == oldOffset.y) {
    // The settling offset after a zoom out is not a move.
    lastContentOffset_ = scrollView_->contentOffset();
    lastContentSize_ = scrollView_->contentSize();
    return;
  }
  // Content width as a fraction of the world size: content one world wide gives 1, twice as wide
  // gives 2.
  zoomScale_ = scrollView_->contentSize().width * kDZInverseWorldSize;
  // Halves each time zoomScale_ doubles.
  metersPerPixel_ = DZMetersPerMapPointAtLatitude(centerCoordinate().latitude) / zoomScale_;
  // Before normalizing, a scroll view zoom scale of 8 is level 3.
  zoomLevel_ = normalizeZoomLevel(std::log2(scrollView_->zoomScale()));
  if (zoomLevel_ != lastZoomLevel_) {
    lastZoomLevel_ = zoomLevel_;
    // During a zoom, scrollViewDidEndZooming does the refresh instead.
    if (!mapScrollViewIsZooming_) updateVisibleAnnotations();
  } else {
    const g::Point offset = scrollView_->contentOffset();
    // At the same level the pan is summed as last minus new offset. Three moves of +120 points in
    // x sum to -360, so the third one triggers a refresh.
    accumulatedDelta_.x += lastContentOffset_.x - offset.x;
    accumulatedDelta_.y += lastContentOffset_.y - offset.y;
    if (std::fabs(accumulatedDelta_.x) > kAnnotationRefreshDistance ||
        std::fabs(accumulatedDelta_.y) > kAnnotationRefreshDistance) {
      updateVisibleAnnotations();
    }
  }
  lastContentOffset_ = scrollView_->contentOffset();
  lastContentSize_ = scrollView_->contentSize();
}

// ---- Region events ----

// A queued did-change. Once the change it closes has completed (the queue
// resumed), a new change may begin before the queued block reaches the main
// thread: the new change then delivers this did-change itself, first, so
// every change keeps its own will-change/did-change pair in order.
struct DZMapView::PendingDidChange {
  // Both the queued block and a following registration may try to deliver the same did-change;
  // this flag lets only the first one send it.
  bool delivered = false;
};

void DZMapView::registerRegionChangeEventByZoom(bool zoom, bool animated) {
  // Without a delegate nothing is tracked: no flag is set, the queue is not suspended and nothing
  // is queued.
  if (!delegate()) return;
  std::lock_guard lock(changeRegionMutex_);
  // A did-change still pending while neither flag is set belongs to a completed change. It is
  // delivered now, before the new will-change.
  if (pendingDidChange_ && !isChangeZoomEvent_ && !isChangeMoveEvent_) deliverDidChange(pendingDidChange_);
  (zoom ? isChangeZoomEvent_ : isChangeMoveEvent_) = true;
  changeRegionEventAnimated_ = animated;
  // With a did-change pending, the new change joins the open one: a pan starting during a pinch
  // sends no second will-change, and both end in one did-change.
  if (!pendingDidChange_) notifyDelegateRegionWillChange(changeRegionEventAnimated_);
  // The queue stays suspended until completeRegionChangeEventByZoom finds both flags clear, so the
  // queued did-change cannot run while a move or zoom is still open.
  changeRegionDelegateQueue_->setSuspended(true);
  if (!pendingDidChange_) {
    // Counted here rather than by the queue's operations: an operation that
    // has delivered its did-change may still be winding down on its thread.
    auto pending = std::make_shared<PendingDidChange>();
    // One did-change is queued per open change; this shared object is what both delivery paths
    // check.
    pendingDidChange_ = pending;
    std::weak_ptr<DZMapView> weak = self();
    changeRegionDelegateQueue_->addOperationWithBlock([weak, pending] {
      // The did-change always reaches the delegate on the main thread, after
      // the work that completed the change.
      platform::threads::DispatchQueue::main()->sync([weak, pending] {
        auto view = weak.lock();
        if (!view) return;
        std::lock_guard lock(view->changeRegionMutex_);
        view->deliverDidChange(pending);
      });
    });
  }
}

// Main thread, under changeRegionMutex_.
void DZMapView::deliverDidChange(const std::shared_ptr<PendingDidChange>& pending) {
  if (pending->delivered) return;
  pending->delivered = true;
  // Cleared only while it is still this change's object, so a newer pending did-change stays.
  if (pendingDidChange_ == pending) pendingDidChange_.reset();
  isChangeZoomEvent_ = false;
  isChangeMoveEvent_ = false;
  // Carries the animated flag last stored by a register or complete call.
  notifyDelegateRegionDidChange(changeRegionEventAnimated_);
}

void DZMapView::completeRegionChangeEventByZoom(bool zoom, bool animated) {
  std::lock_guard lock(changeRegionMutex_);
  (zoom ? isChangeZoomEvent_ : isChangeMoveEvent_) = false;
  // If the other kind is still open, for example a pan continuing after a pinch ends, the queue
  // stays suspended until that one completes too.
  if (zoom ? isChangeMoveEvent_ : isChangeZoomEvent_) return;
  changeRegionEventAnimated_ = animated;
  // Resuming lets the queued operation deliver the did-change on the main thread. Without a
  // delegate nothing was queued, and only the flag is cleared.
  changeRegionDelegateQueue_->setSuspended(false);
}

double DZMapView::animationDurationForMapScrollView() const {
  constexpr double kDefaultDuration = 0.3;
  if (!scrollView_) return kDefaultDuration;
  // The duration of the running "bounds" animation on the scroll view's layer, or 0.3 s when there
  // is none.
  auto animation = scrollView_->layer()->animationForKey("bounds");
  return animation ? animation->duration() : kDefaultDuration;
}

void DZMapView::notifyDelegateRegionWillChange(bool animated) {
  auto delegate = delegate_.lock();
  // The delegate is held weakly. It is called only while alive and only for a callback it answers.
  if (delegate && delegate->answers(DZMapViewDelegateCallback::RegionWillChange)) {
    delegate->mapViewRegionWillChangeAnimated(*this, animated);
  }
}

void DZMapView::notifyDelegateRegionDidChange(bool animated) {
  // Overlays are checked on every delivered did-change, whether or not the delegate answers.
  if (overlayLayer_) overlayLayer_->checkInvalidOverlays();
  auto delegate = delegate_.lock();
  if (delegate && delegate->answers(DZMapViewDelegateCallback::RegionDidChange)) {
    delegate->mapViewRegionDidChangeAnimated(*this, animated);
  }
}

// ---- Gestures ----

void DZMapView::initGestures() {
  std::weak_ptr<DZMapView> weak = self();
  // Wraps a handler so each recognizer holds the map view weakly; actions after it is gone do
  // nothing.
  auto action = [weak](void (DZMapView::*handler)(ui::GestureRecognizer&)) {
    return [weak, handler](ui::GestureRecognizer& recognizer) {
      if (auto view = weak.lock()) ((*view).*handler)(recognizer);
    };
  };
  // The map view is every recognizer's delegate, so the delegate methods below gate all five.
  auto delegate = std::static_pointer_cast<ui::GestureRecognizerDelegate>(self());
  doubleTapRecognizer_ = ui::GestureRecognizer::withAction<ui::TapGestureRecognizer>(action(&DZMapView::handleDoubleTap));
  doubleTapRecognizer_->setNumberOfTapsRequired(2);
  singleTapRecognizer_ = ui::GestureRecognizer::withAction<ui::TapGestureRecognizer>(action(&DZMapView::handleSingleTap));
  // The single tap waits for the double tap to fail, so a double tap fires only its own handler.
  singleTapRecognizer_->requireGestureRecognizerToFail(doubleTapRecognizer_);
  longPressRecognizer_ =
      ui::GestureRecognizer::withAction<ui::LongPressGestureRecognizer>(action(&DZMapView::handleLongPress));
  twoFingerSingleTapRecognizer_ =
      ui::GestureRecognizer::withAction<ui::TapGestureRecognizer>(action(&DZMapView::handleTwoFingerSingleTap));
  twoFingerSingleTapRecognizer_->setNumberOfTouchesRequired(2);
  rotationGestureRecognizer_ =
      ui::GestureRecognizer::withAction<ui::RotationGestureRecognizer>(action(&DZMapView::handleRotation));
  for (const std::shared_ptr<ui::GestureRecognizer>& r :
       std::initializer_list<std::shared_ptr<ui::GestureRecognizer>>{doubleTapRecognizer_, singleTapRecognizer_,
                                                                     longPressRecognizer_, twoFingerSingleTapRecognizer_,
                                                                     rotationGestureRecognizer_}) {
    r->setDelegate(delegate);
    contentView_->addGestureRecognizer(r);
  }
}

g::Point DZMapView::userPivotOr(g::Point fallback) const {
  g::Point user;
  // The user's point becomes the pivot only when the location is shown, the tracking mode is not 0
  // and a point is known.
  if (isShowsUserLocation() && userTrackingMode() != 0 && userLocating_->userLocationPoint(&user)) return user;
  return fallback;
}

void DZMapView::handleSingleTap(ui::GestureRecognizer& recognizer) {
  if (annotationLayer_ && annotationContainerView_) {
    // A tap on an annotation view selects it and stops there. Any other tap first deselects the
    // current annotation, then reaches singleTapAtPoint.
    if (annotationLayer_->tapAnnotationViewAtPoint(recognizer.locationInView(annotationContainerView_.get()))) return;
    annotationLayer_->deselectCurrentAnnotation();
  }
  singleTapAtPoint(recognizer.locationInView(this));
}

void DZMapView::handleDoubleTap(ui::GestureRecognizer& recognizer) {
  if (mapScrollViewIsZooming_) return;
  doubleTapAtPoint(recognizer.locationInView(this));
}

void DZMapView::doubleTapAtPoint(g::Point point) {
  // At or above the maximum zoom a double tap does nothing.
  if (!(zoomLevel_ < maxZoomLevel_)) return;
  g::Point pivot = point;
  if (zoomingInPivotsAroundCenter_) {
    // The map view's centre, converted from its superview; without a superview, the middle of its
    // bounds.
    pivot = superview() ? convertPointFrom(center(), superview().get()) : g::Point{g::midX(bounds()), g::midY(bounds())};
  } else {
    // Otherwise the pivot is the user's place when tracking, or else the tapped point.
    pivot = userPivotOr(point);
  }
  zoomInToNextNativeZoomAt(pivot, true);
}

void DZMapView::handleTwoFingerSingleTap(ui::GestureRecognizer&) {
  // Ignored during a zoom or at the minimum zoom level.
  if (mapScrollViewIsZooming_ || !(zoomLevel_ > minZoomLevel_)) return;
  const g::Point centre = superview() ? convertPointFrom(center(), superview().get())
                                      : g::Point{g::midX(bounds()), g::midY(bounds())};
  // The pivot is the user's place when tracking, else the view's centre; the touch point is never
  // used.
  zoomOutToNextNativeZoomAt(userPivotOr(centre), true);
}

// A press on an annotation view drags it; anywhere else it is the map's.
void DZMapView::handleLongPress(ui::GestureRecognizer& recognizer) {
  ui::View* container = annotationLayer_ ? annotationContainerView_.get() : nullptr;
  switch (recognizer.state()) {
    case ui::GestureRecognizerState::Began:
      if (container && annotationLayer_->beginDragAtPoint(recognizer.locationInView(container))) break;
      longPressAtPoint(recognizer.locationInView(this));
      break;
    case ui::GestureRecognizerState::Changed:
      // Moves and ends go to the annotation layer whenever one exists, however the press began.
      if (container) annotationLayer_->dragMovedToPoint(recognizer.locationInView(container));
      break;
    case ui::GestureRecognizerState::Ended:
    case ui::GestureRecognizerState::Cancelled:
    case ui::GestureRecognizerState::Failed:
      if (container) annotationLayer_->endDrag();
      break;
    default:
      break;
  }
}

void DZMapView::handleRotation(ui::GestureRecognizer& recognizer) {
  // initGestures wires only the rotation recognizer to this handler, so the cast holds.
  auto& rotation = static_cast<ui::RotationGestureRecognizer&>(recognizer);
  switch (rotation.state()) {
    case ui::GestureRecognizerState::Began:
      registerRegionChangeEventByZoom(false, false);
      // The gesture continues from the map's current rotation.
      rotation.setRotation(currentMapDegree_ * kDZRadiansPerDegree);
      break;
    case ui::GestureRecognizerState::Changed: {
      const double degree = rotation.rotation() * kDZDegreesPerRadian;
      rotateMapWithDegreeWithoutAnimation(degree);
      updateCompassViewByDegree(static_cast<float>(degree), false, 0);
      break;
    }
    case ui::GestureRecognizerState::Ended:
    case ui::GestureRecognizerState::Cancelled:
      // Ended or Cancelled closes the move change; Failed is not handled here.
      completeRegionChangeEventByZoom(false, false);
      break;
    default:
      break;
  }
}

bool DZMapView::gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) {
  // Rotation needs rotateEnabled_, and the double tap and two-finger tap need zoomEnabled_. Single
  // tap and long press always begin.
  if (&recognizer == rotationGestureRecognizer_.get()) return rotateEnabled_;
  if (&recognizer == twoFingerSingleTapRecognizer_.get() || &recognizer == doubleTapRecognizer_.get()) {
    return zoomEnabled_;
  }
  return true;
}

bool DZMapView::gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer&, ui::Touch& touch) {
  // A touch on any ui::Control is refused and left to the control.
  return dynamic_cast<ui::Control*>(touch.view().get()) == nullptr;
}

bool DZMapView::gestureRecognizerShouldRecognizeSimultaneously(ui::GestureRecognizer& a, ui::GestureRecognizer& b) {
  // The null pointer argument only carries the type to test for.
  auto is = [](ui::GestureRecognizer& r, auto* type) {
    return dynamic_cast<std::remove_pointer_t<decltype(type)>*>(&r) != nullptr;
  };
  const bool aRotation = is(a, static_cast<ui::RotationGestureRecognizer*>(nullptr));
  const bool bRotation = is(b, static_cast<ui::RotationGestureRecognizer*>(nullptr));
  const bool aOther = is(a, static_cast<ui::PinchGestureRecognizer*>(nullptr)) ||
                      is(a, static_cast<ui::PanGestureRecognizer*>(nullptr));
  const bool bOther = is(b, static_cast<ui::PinchGestureRecognizer*>(nullptr)) ||
                      is(b, static_cast<ui::PanGestureRecognizer*>(nullptr));
  // Only a rotation paired with a pinch or a pan runs simultaneously; taps, long presses and two
  // rotations do not.
  return (aRotation && bOther) || (bRotation && aOther);
}

// ---- Rotation ----

void DZMapView::setRotateDegree(double degree, bool animated) {
  // The public setter drops the tracking mode first and uses 0.3 s when animated.
  decreaseUserTrackingMode();
  internalSetMapRotation(degree, animated, 0.3);
}

void DZMapView::internalSetMapRotation(double degree, bool animated, double duration) {
  // An exact match returns before any region event, so the delegate hears nothing.
  if (currentMapDegree_ == degree) return;
  registerRegionChangeEventByZoom(false, animated);
  // Without animation the change opens and completes in one go; the did-change follows once the
  // queue runs.
  if (!animated) {
    rotateMapWithDegreeWithoutAnimation(degree);
    updateCompassViewByDegree(static_cast<float>(currentMapDegree_), false, duration);
    completeRegionChangeEventByZoom(false, false);
    return;
  }
  std::weak_ptr<DZMapView> weak = self();
  View::animate(
      duration, 0, ui::kAnimationOptionAllowUserInteraction,
      [weak, degree, duration] {
        if (auto view = weak.lock()) {
          view->rotateMapWithDegreeWithoutAnimation(degree);
          // The compass turns over the same duration, to the normalized degree.
          view->updateCompassViewByDegree(static_cast<float>(view->currentMapDegree_), true, duration);
        }
      },
      [weak](bool) {
        // Closes the move as animated, whatever the finished flag says.
        if (auto view = weak.lock()) view->completeRegionChangeEventByZoom(false, true);
      });
}

void DZMapView::rotateMapWithDegreeWithoutAnimation(double degree) {
  // Stored normalized; the compass updates read this value.
  currentMapDegree_ = normalizeDegree(degree);
  mapTransform_ = g::makeRotation(currentMapDegree_ * kDZRadiansPerDegree);
  // The whole scroll view turns, and the annotation layer gets the same transform to keep its
  // views upright.
  if (scrollView_) scrollView_->setTransform(mapTransform_);
  if (annotationLayer_) annotationLayer_->updateMapTransform(mapTransform_);
}

}  // namespace courier::map

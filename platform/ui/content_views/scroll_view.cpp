/*
 * Implements ScrollView: the pan and pinch recognisers made in initWithFrame feed handlePan and
 * handlePinch, which move the bounds origin through setContentOffset or applyZoom. On release,
 * endDrag picks a target (a page, a projected stop, or the delegate's override) and starts a
 * repeating timer whose tick advances a per-axis Deceleration, an eased offset animation or an
 * eased zoom, as motion_ selects. stopMotion is the one place that ends motion and drops the
 * timer; it leaves decelerating_ to its callers. Each offset change reaches the delegate and
 * observers, so methods that call out hold a strong self reference first.
 */
#include "platform/ui/content_views/scroll_view.h"

#include <algorithm>
#include <cmath>

#include "platform/threads/clock.h"
#include "platform/threads/timer.h"
#include "platform/ui/views/pan_gesture_recognizer.h"
#include "platform/ui/views/pinch_gesture_recognizer.h"

namespace platform::ui {

namespace {

// Timer period for tick; Decelerating steps use the measured dt and animations use elapsed time,
// so a late fire does not slow the motion.
constexpr double kFrameInterval = 1.0 / 60.0;
// Length in seconds of animated offset changes and animated zooms.
constexpr double kScrollAnimationDuration = 0.3;

// Distance a deceleration at `rate` travels from `velocity` before it stops.
double projectedDistance(double velocity, double rate) {
  // `rate` is per millisecond, so k is the per-second decay constant and the distance is the
  // integral of velocity·e^(kt); for a rate of 0.998, k ≈ -2.0 and 1000 pt/s projects about 500
  // pt. A rate of 1 or more gives no projection.
  double k = 1000.0 * std::log(rate);
  return k < 0 ? -velocity / k : 0.0;
}

}  // namespace

// The timer's callback holds only a weak reference, so this simply stops it firing.
ScrollView::~ScrollView() {
  if (ticker_) ticker_->invalidate();
}

void ScrollView::initWithFrame(const graphics::Rect& frame) {
  View::initWithFrame(frame);
  // Content outside the bounds would otherwise draw beyond the view.
  setClipsToBounds(true);
  pan_ = GestureRecognizer::create<PanGestureRecognizer>();
  // The view owns the recognisers and they own these closures, so a strong capture would form a
  // cycle.
  std::weak_ptr<View> weak = sharedView();
  pan_->addTarget([weak](GestureRecognizer& recognizer) {
    auto self = std::static_pointer_cast<ScrollView>(weak.lock());
    if (!self) return;
    // Sent before the drag step with both offsets equal to the current one, so pan-state observers
    // see the offset as it was before this event.
    self->notifyObservers({kScrollViewPanStateKey, self->contentOffset(), self->contentOffset()});
    self->handlePan(static_cast<PanGestureRecognizer&>(recognizer));
  });
  addGestureRecognizer(pan_);
  pinch_ = GestureRecognizer::create<PinchGestureRecognizer>();
  pinch_->addTarget([weak](GestureRecognizer& recognizer) {
    auto self = std::static_pointer_cast<ScrollView>(weak.lock());
    if (self) self->handlePinch(static_cast<PinchGestureRecognizer&>(recognizer));
  });
  addGestureRecognizer(pinch_);
}

// The bounds origin is the offset, so subviews placed in content coordinates appear shifted by it.
graphics::Point ScrollView::contentOffset() const { return bounds().origin; }

void ScrollView::setContentOffset(graphics::Point offset) {
  assertMainThread();
  graphics::Rect b = bounds();
  // An unchanged offset calls neither the delegate nor observers.
  if (b.origin == offset) return;
  graphics::Point old = b.origin;
  b.origin = offset;
  setBounds(b);
  // Indicators appear only while something is moving the content; a plain programmatic set does
  // not show them.
  if (dragging_ || decelerating_ || zooming_ || motion_ != Motion::None) indicators_.show(*this);
  auto self = sharedView();  // a delegate may drop the last outside reference
  if (auto* d = delegate()) d->scrollViewDidScroll(*this);
  notifyObservers({kScrollViewContentOffsetKey, old, offset});
}

void ScrollView::setContentOffset(graphics::Point offset, bool animated) {
  // Runs for the unanimated form too, so any setContentOffset(…, bool) cancels a running
  // deceleration, animation or animated zoom.
  stopMotion();
  if (!animated) {
    setContentOffset(offset);
    return;
  }
  // No animation starts, so no scrollViewDidEndScrollingAnimation follows.
  if (offset == contentOffset()) return;
  motion_ = Motion::Animating;
  animFrom_ = contentOffset();
  animTo_ = offset;
  motionStart_ = threads::Clock::now();
  startTicker();
}

void ScrollView::setContentSize(graphics::Size size) {
  assertMainThread();
  if (contentSize_ == size) return;
  contentSize_ = size;
  // Size and inset changes carry the current offset as both old and new.
  notifyObservers({kScrollViewContentSizeKey, contentOffset(), contentOffset()});
}

void ScrollView::setContentInset(const graphics::EdgeInsets& inset) {
  assertMainThread();
  if (contentInset_ == inset) return;
  contentInset_ = inset;
  notifyObservers({kScrollViewContentInsetKey, contentOffset(), contentOffset()});
}

ScrollRange ScrollView::horizontalRange() const {
  double min = -contentInset_.left;
  double max = contentSize_.width + contentInset_.right - bounds().size.width;
  // When the content fits, max falls below min and the range collapses to one offset: width 300 in
  // bounds 320 with no insets gives [0, 0].
  return {min, std::max(min, max)};
}

ScrollRange ScrollView::verticalRange() const {
  double min = -contentInset_.top;
  double max = contentSize_.height + contentInset_.bottom - bounds().size.height;
  return {min, std::max(min, max)};
}

// Per axis, a rect starting before the visible area aligns its start edge; else one ending after
// aligns its end edge. With visible y 0…500 and rect y 600…650, target.y = 650 − 500 = 150.
void ScrollView::scrollRectToVisible(const graphics::Rect& rect, bool animated) {
  graphics::Rect visible = bounds();
  graphics::Point target = visible.origin;
  if (graphics::minX(rect) < graphics::minX(visible)) target.x = graphics::minX(rect);
  else if (graphics::maxX(rect) > graphics::maxX(visible))
    target.x = graphics::maxX(rect) - visible.size.width;
  if (graphics::minY(rect) < graphics::minY(visible)) target.y = graphics::minY(rect);
  else if (graphics::maxY(rect) > graphics::maxY(visible))
    target.y = graphics::maxY(rect) - visible.size.height;
  ScrollRange h = horizontalRange();
  ScrollRange v = verticalRange();
  // Clamping keeps the result restable even for a rect beyond the content.
  target.x = std::clamp(target.x, h.minimum, h.maximum);
  target.y = std::clamp(target.y, v.minimum, v.maximum);
  setContentOffset(target, animated);
}

void ScrollView::setScrollEnabled(bool enabled) {
  scrollEnabled_ = enabled;
  // pan_ is null until initWithFrame, but the flag still rules gestureRecognizerShouldBegin.
  if (pan_) pan_->setEnabled(enabled);
}

// Locks only for this expression; the pointer stays valid only while another owner holds the
// delegate.
ScrollViewDelegate* ScrollView::delegate() const { return delegate_.lock().get(); }

void ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate> delegate) {
  delegate_ = std::move(delegate);
}

ScrollView::ObserverId ScrollView::addObserver(const std::string& keyPath,
                                               std::weak_ptr<const void> owner,
                                               Observer observer) {
  // Ids start at 1 and only grow, so none is reused within a view.
  ObserverId id = nextObserverId_++;
  observers_.push_back({id, keyPath, std::move(owner), std::move(observer)});
  return id;
}

void ScrollView::removeObserver(ObserverId id) {
  // An unknown or already removed id changes nothing.
  std::erase_if(observers_, [id](const ObserverEntry& e) { return e.id == id; });
}

void ScrollView::notifyObservers(const ScrollViewChange& change) {
  if (observers_.empty()) return;
  // An observer may drop the last outside reference to this view.
  auto self = sharedView();
  // Observers may add or remove observers while being told.
  auto entries = observers_;
  for (const auto& entry : entries) {
    if (entry.keyPath != change.keyPath) continue;
    auto owner = entry.owner.lock();
    // Entries whose owner has gone are skipped, then pruned below.
    if (!owner) continue;
    // Checked against the live list so an entry removed by an earlier callback in this round is
    // not called; entries added during the round are absent from the copy and first hear the next
    // change.
    bool stillRegistered = std::any_of(observers_.begin(), observers_.end(),
                                       [&](const ObserverEntry& e) { return e.id == entry.id; });
    if (stillRegistered) entry.observer(*this, change);
  }
  std::erase_if(observers_, [](const ObserverEntry& e) { return e.owner.expired(); });
}

bool ScrollView::canScrollHorizontally() const {
  // Strictly greater: content 320 wide with no insets in bounds 320 cannot scroll unless
  // alwaysBounceHorizontal is set.
  return contentSize_.width + contentInset_.left + contentInset_.right > bounds().size.width ||
         alwaysBounceHorizontal_;
}

bool ScrollView::canScrollVertically() const {
  return contentSize_.height + contentInset_.top + contentInset_.bottom > bounds().size.height ||
         alwaysBounceVertical_;
}

bool ScrollView::gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
  if (&recognizer == pan_.get()) return scrollEnabled_;
  // With both zoom limits at their default of 1, pinching never begins.
  if (&recognizer == pinch_.get()) return maximumZoomScale_ > minimumZoomScale_ && zoomView() != nullptr;
  return View::gestureRecognizerShouldBegin(recognizer);
}

void ScrollView::handlePan(PanGestureRecognizer& pan) {
  switch (pan.state()) {
    case GestureRecognizerState::Began:
      // Falls through so the Began event's translation is applied as the first step.
      beginDrag();
      [[fallthrough]];
    case GestureRecognizerState::Changed: {
      if (!dragging_) return;
      graphics::Point t = pan.translationInView(this);
      // The recogniser's translation is cumulative since the gesture began; the difference from
      // the last one gives this event's delta.
      double dx = t.x - lastTranslation_.x;
      double dy = t.y - lastTranslation_.y;
      lastTranslation_ = t;
      graphics::Point offset = contentOffset();
      // Negated because a finger moving right pulls the offset left; an axis that cannot scroll
      // keeps its offset.
      if (canScrollHorizontally()) offset.x = dragOffset(offset.x, -dx, horizontalRange(), bounces_);
      if (canScrollVertically()) offset.y = dragOffset(offset.y, -dy, verticalRange(), bounces_);
      setContentOffset(offset);
      break;
    }
    case GestureRecognizerState::Ended:
      // Ended passes the finger's velocity so the content can fling on.
      if (dragging_) endDrag(pan.velocityInView(this));
      break;
    case GestureRecognizerState::Cancelled:
    case GestureRecognizerState::Failed:
      // Zero velocity means no fling, though endDrag still moves content released outside the
      // range.
      if (dragging_) endDrag({0, 0});
      break;
    default:
      break;
  }
}

void ScrollView::beginDrag() {
  bool wasDecelerating = decelerating_;
  stopMotion();
  // stopMotion leaves this flag alone, so a new drag clears it here.
  decelerating_ = false;
  (void)wasDecelerating;
  tracking_ = true;
  dragging_ = true;
  dragStartOffset_ = contentOffset();
  // Each gesture's translation restarts at zero.
  lastTranslation_ = {0, 0};
  if (auto* d = delegate()) d->scrollViewWillBeginDragging(*this);
}

void ScrollView::endDrag(graphics::Point fingerVelocity) {
  // Delegate calls below may release the view.
  auto self = sharedView();
  // Converted to content direction; axes that cannot scroll get zero so they neither project nor
  // page.
  graphics::Point velocity{canScrollHorizontally() ? -fingerVelocity.x : 0,
                           canScrollVertically() ? -fingerVelocity.y : 0};
  graphics::Point offset = contentOffset();
  ScrollRange h = horizontalRange();
  ScrollRange v = verticalRange();
  graphics::Point target;
  if (pagingEnabled_) {
    // The page size on each axis is the bounds size.
    target = {pagingTarget(offset.x, velocity.x, bounds().size.width, h),
              pagingTarget(offset.y, velocity.y, bounds().size.height, v)};
  } else {
    target = {std::clamp(offset.x + projectedDistance(velocity.x, decelerationRate_), h.minimum, h.maximum),
              std::clamp(offset.y + projectedDistance(velocity.y, decelerationRate_), v.minimum, v.maximum)};
  }
  // Kept to tell whether the delegate replaced the target.
  graphics::Point proposed = target;
  if (auto* d = delegate()) d->scrollViewWillEndDragging(*this, velocity, &target);
  dragging_ = false;
  tracking_ = false;

  // Content released past an edge must move back even when the release velocity is zero, e.g. an
  // offset of -40 with a minimum of 0.
  bool outside = offset.x < h.minimum || offset.x > h.maximum || offset.y < v.minimum || offset.y > v.maximum;
  // Paging or a delegate-chosen target is reached by an eased animation instead of free
  // deceleration.
  bool toTarget = pagingEnabled_ || !(target == proposed);
  bool decelerate;
  if (toTarget) {
    decelerate = !(target == offset);
  } else {
    // Free deceleration only when out of range or when some axis is at or above the stop velocity.
    decelerate = outside || std::abs(velocity.x) >= Deceleration::kStopVelocity ||
                 std::abs(velocity.y) >= Deceleration::kStopVelocity;
  }
  if (!decelerate) indicators_.fade(*this);
  if (auto* d = delegate()) d->scrollViewDidEndDragging(*this, decelerate);
  if (!decelerate) return;
  decelerating_ = true;
  if (auto* d = delegate()) d->scrollViewWillBeginDecelerating(*this);
  if (!decelerating_) return;  // the delegate moved the content itself
  // decelerating_ stays true during this animation, so tick ends it with
  // scrollViewDidEndDecelerating.
  if (toTarget) {
    motion_ = Motion::Animating;
    animFrom_ = offset;
    animTo_ = target;
  } else {
    motion_ = Motion::Decelerating;
    decelX_ = Deceleration(offset.x, velocity.x, h, bounces_, decelerationRate_);
    decelY_ = Deceleration(offset.y, velocity.y, v, bounces_, decelerationRate_);
  }
  motionStart_ = threads::Clock::now();
  startTicker();
}

void ScrollView::startTicker() {
  // Reset on every start so the first dt measures from now, not from an earlier motion.
  lastTick_ = threads::Clock::now();
  // A still-valid timer is reused rather than doubled.
  if (ticker_ && ticker_->isValid()) return;
  std::weak_ptr<View> weak = sharedView();
  // The timer invalidates itself once the view is gone.
  ticker_ = threads::Timer::scheduled(kFrameInterval, true, [weak](threads::Timer& timer) {
    auto self = std::static_pointer_cast<ScrollView>(weak.lock());
    if (!self) {
      timer.invalidate();
      return;
    }
    self->tick();
  });
}

void ScrollView::stopMotion() {
  // Only an animated zoom's flag is cleared here; a pinch manages zooming_ itself.
  if (motion_ == Motion::Zooming) zooming_ = false;
  motion_ = Motion::None;
  if (ticker_) {
    ticker_->invalidate();
    ticker_.reset();
  }
}

void ScrollView::tick() {
  auto self = sharedView();
  double now = threads::Clock::now();
  // Only the Decelerating branch uses dt; the eased branches use time since motionStart_.
  double dt = now - lastTick_;
  lastTick_ = now;
  bool done = false;
  if (motion_ == Motion::Zooming) {
    double elapsed = now - motionStart_;
    // Scale and offset share one easing and one clock so they stay in step.
    double scale = easeOutOffset(zoomFrom_, zoomTo_, elapsed, kScrollAnimationDuration);
    graphics::Point offset{easeOutOffset(animFrom_.x, animTo_.x, elapsed, kScrollAnimationDuration),
                           easeOutOffset(animFrom_.y, animTo_.y, elapsed, kScrollAnimationDuration)};
    // Unclamped, because the eased offset belongs to the eased scale.
    applyZoom(scale, offset, false);
    // Continues until the duration passes; a zoom or scroll callback that replaced motion_ also
    // ends this branch without the end calls.
    if (elapsed < kScrollAnimationDuration || motion_ != Motion::Zooming) return;
    stopMotion();
    zooming_ = false;
    indicators_.fade(*this);
    // Fetched before the delegate call, which receives the zoom view pointer.
    auto view = zoomView();
    if (auto* d = delegate()) d->scrollViewDidEndZooming(*this, view.get(), zoomScale_);
    return;
  }
  if (motion_ == Motion::Decelerating) {
    graphics::Point offset = contentOffset();
    offset.x = decelX_.step(dt);
    offset.y = decelY_.step(dt);
    setContentOffset(offset);
    // Both axes must settle before the end calls.
    done = decelX_.finished() && decelY_.finished();
  } else if (motion_ == Motion::Animating) {
    double elapsed = now - motionStart_;
    graphics::Point offset{easeOutOffset(animFrom_.x, animTo_.x, elapsed, kScrollAnimationDuration),
                           easeOutOffset(animFrom_.y, animTo_.y, elapsed, kScrollAnimationDuration)};
    setContentOffset(offset);
    done = elapsed >= kScrollAnimationDuration;
  } else {
    // A tick with no motion only tears the timer down.
    done = true;
  }
  // A callback during setContentOffset may have stopped the motion; then the timer is dropped with
  // no end calls.
  if (!done || motion_ == Motion::None) {
    if (motion_ == Motion::None) stopMotion();
    return;
  }
  stopMotion();
  indicators_.fade(*this);
  // The flag picks which end call the delegate gets.
  if (decelerating_) {
    decelerating_ = false;
    if (auto* d = delegate()) d->scrollViewDidEndDecelerating(*this);
  } else {
    if (auto* d = delegate()) d->scrollViewDidEndScrollingAnimation(*this);
  }
}

void ScrollView::touchesBegan(const TouchSet& touches, const Event* event) {
  // Only deceleration is caught by a finger; an animated scroll or zoom keeps running.
  if (motion_ == Motion::Decelerating) {
    stopMotion();
    decelerating_ = false;
    indicators_.fade(*this);
  }
  View::touchesBegan(touches, event);
}

// ---- Zooming ----

std::shared_ptr<View> ScrollView::zoomView() {
  auto* d = delegate();
  // Asked afresh on each use; without a delegate nothing zooms.
  return d ? d->viewForZoomingInScrollView(*this) : nullptr;
}

void ScrollView::setMinimumZoomScale(double scale) {
  // Non-positive scales are ignored; if the current scale falls outside, setZoomScale brings it
  // within, doing nothing without a zoom view.
  minimumZoomScale_ = scale > 0 ? scale : minimumZoomScale_;
  if (zoomScale_ < minimumZoomScale_) setZoomScale(minimumZoomScale_);
}

void ScrollView::setMaximumZoomScale(double scale) {
  maximumZoomScale_ = scale > 0 ? scale : maximumZoomScale_;
  if (zoomScale_ > maximumZoomScale_) setZoomScale(maximumZoomScale_);
}

void ScrollView::applyZoom(double scale, graphics::Point offset, bool clampOffset) {
  auto view = zoomView();
  // A missing view or non-positive scale changes nothing, not even the offset.
  if (!view || scale <= 0) return;
  graphics::Size size = view->bounds().size;
  bool changed = scale != zoomScale_;
  zoomScale_ = scale;
  view->setTransform(graphics::makeScale(scale, scale));
  // For a 200×100 view at scale 2 the centre becomes (200, 100) and the content size 400×200.
  view->setCenter({size.width * scale / 2, size.height * scale / 2});
  // Set before clamping so the ranges reflect the new scaled size.
  setContentSize({size.width * scale, size.height * scale});
  if (clampOffset) {
    ScrollRange h = horizontalRange();
    ScrollRange v = verticalRange();
    offset = {std::clamp(offset.x, h.minimum, h.maximum), std::clamp(offset.y, v.minimum, v.maximum)};
  }
  setContentOffset(offset);
  // scrollViewDidZoom fires only when the scale actually changed.
  if (changed) {
    if (auto* d = delegate()) d->scrollViewDidZoom(*this);
  }
}

void ScrollView::setZoomScale(double scale, bool animated) {
  auto view = zoomView();
  if (!view) return;
  scale = std::clamp(scale, minimumZoomScale_, maximumZoomScale_);
  graphics::Rect b = bounds();
  // The zoom-view point at the centre of the visible area stays there.
  graphics::Point centre{(b.origin.x + b.size.width / 2) / zoomScale_, (b.origin.y + b.size.height / 2) / zoomScale_};
  // Bounds 300×200 at offset (0, 0), zoom 1, new scale 2: centre (150, 100), rect (75, 50, 150,
  // 100); zoomToRect then derives scale 2 and offset (150, 100).
  graphics::Rect target{{centre.x - b.size.width / scale / 2, centre.y - b.size.height / scale / 2},
                        {b.size.width / scale, b.size.height / scale}};
  zoomToRect(target, animated);
}

void ScrollView::zoomToRect(const graphics::Rect& rect, bool animated) {
  auto view = zoomView();
  if (!view || rect.size.width <= 0 || rect.size.height <= 0) return;
  graphics::Rect b = bounds();
  // The smaller ratio makes the whole rect fit; with a mismatched aspect one axis shows extra
  // content.
  double scale = std::min(b.size.width / rect.size.width, b.size.height / rect.size.height);
  scale = std::clamp(scale, minimumZoomScale_, maximumZoomScale_);
  // Centres the rect's midpoint, scaled into content coordinates, in the bounds.
  graphics::Point offset{graphics::midX(rect) * scale - b.size.width / 2,
                         graphics::midY(rect) * scale - b.size.height / 2};
  graphics::Size size = view->bounds().size;
  // The range must use the size after zooming, while contentSize_ still holds the old one, so
  // horizontalRange cannot be used.
  double maxX = std::max(-contentInset_.left, size.width * scale + contentInset_.right - b.size.width);
  double maxY = std::max(-contentInset_.top, size.height * scale + contentInset_.bottom - b.size.height);
  offset = {std::clamp(offset.x, -contentInset_.left, maxX), std::clamp(offset.y, -contentInset_.top, maxY)};
  stopMotion();
  if (!animated) {
    applyZoom(scale, offset, false);
    return;
  }
  // zooming_ is set before scrollViewWillBeginZooming so the delegate sees the zoom under way.
  zooming_ = true;
  if (auto* d = delegate()) d->scrollViewWillBeginZooming(*this, view.get());
  motion_ = Motion::Zooming;
  zoomFrom_ = zoomScale_;
  zoomTo_ = scale;
  animFrom_ = contentOffset();
  animTo_ = offset;
  motionStart_ = threads::Clock::now();
  startTicker();
}

void ScrollView::handlePinch(PinchGestureRecognizer& pinch) {
  auto view = zoomView();
  if (!view) return;
  graphics::Point offset = contentOffset();
  graphics::Point location = pinch.locationInView(this);  // content coordinates
  // The fingers' position relative to the visible top-left corner.
  graphics::Point onScreen{location.x - offset.x, location.y - offset.y};
  switch (pinch.state()) {
    case GestureRecognizerState::Began:
      stopMotion();
      zooming_ = true;
      pinchStartScale_ = zoomScale_;
      // The zoom-view point under the fingers, fixed for the whole pinch.
      pinchAnchor_ = {location.x / zoomScale_, location.y / zoomScale_};
      if (auto* d = delegate()) d->scrollViewWillBeginZooming(*this, view.get());
      [[fallthrough]];
    case GestureRecognizerState::Changed: {
      // pinch.scale() is relative to the gesture's start.
      double scale = pinchStartScale_ * pinch.scale();
      // Past the limits the zoom resists, as dragging past an edge does.
      if (scale > maximumZoomScale_) {
        // Overshoot is square-rooted: maximum 4 and raw 16 give 4 × √4 = 8.
        scale = bouncesZoom_ ? maximumZoomScale_ * std::pow(scale / maximumZoomScale_, 0.5) : maximumZoomScale_;
      } else if (scale < minimumZoomScale_) {
        scale = bouncesZoom_ ? minimumZoomScale_ * std::pow(scale / minimumZoomScale_, 0.5) : minimumZoomScale_;
      }
      // Places the anchor under the fingers' current position, so moving the fingers also pans.
      applyZoom(scale, {pinchAnchor_.x * scale - onScreen.x, pinchAnchor_.y * scale - onScreen.y}, false);
      break;
    }
    case GestureRecognizerState::Ended:
    case GestureRecognizerState::Cancelled: {
      zooming_ = false;
      // Snaps back into the limits immediately, with the offset clamped into the new range.
      double scale = std::clamp(zoomScale_, minimumZoomScale_, maximumZoomScale_);
      applyZoom(scale, {pinchAnchor_.x * scale - onScreen.x, pinchAnchor_.y * scale - onScreen.y}, true);
      indicators_.fade(*this);
      if (auto* d = delegate()) d->scrollViewDidEndZooming(*this, view.get(), zoomScale_);
      break;
    }
    default:
      break;
  }
}

}  // namespace platform::ui

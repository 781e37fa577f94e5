// A view that shows a larger content area through its bounds: the bounds'
// origin is the content offset. A finger drags it (its own pan gesture
// recogniser), past the edges with rubber-banding, and after release it
// decelerates, bounces back or settles on a page on the platform clock.
// Its delegate hears each step; observers hear changes of content offset,
// inset, size and of the pan's state. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/geometry.h"
#include "platform/ui/content_views/scroll_indicators.h"
#include "platform/ui/content_views/scroll_physics.h"
#include "platform/ui/views/view.h"

namespace platform::threads {
class Timer;
}

namespace platform::ui {

class PanGestureRecognizer;
class PinchGestureRecognizer;
class ScrollView;

// Optional callbacks; the defaults do nothing.
class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate() = default;
  // Every change of the content offset (drag, deceleration, animation, code).
  virtual void scrollViewDidScroll(ScrollView& /*scrollView*/) {}
  virtual void scrollViewWillBeginDragging(ScrollView& /*scrollView*/) {}
  // On release; the delegate may change where deceleration ends.
  virtual void scrollViewWillEndDragging(ScrollView& /*scrollView*/, graphics::Point /*velocity*/,
                                         graphics::Point* /*targetContentOffset*/) {}
  virtual void scrollViewDidEndDragging(ScrollView& /*scrollView*/, bool /*decelerate*/) {}
  virtual void scrollViewWillBeginDecelerating(ScrollView& /*scrollView*/) {}
  virtual void scrollViewDidEndDecelerating(ScrollView& /*scrollView*/) {}
  // After setContentOffset(offset, true) (and scrollRectToVisible) settles.
  virtual void scrollViewDidEndScrollingAnimation(ScrollView& /*scrollView*/) {}
  // The view that zooming scales; null (the default) disables zooming.
  virtual std::shared_ptr<View> viewForZoomingInScrollView(ScrollView& /*scrollView*/) { return nullptr; }
  virtual void scrollViewWillBeginZooming(ScrollView& /*scrollView*/, View* /*view*/) {}
  // Every change of the zoom scale.
  virtual void scrollViewDidZoom(ScrollView& /*scrollView*/) {}
  virtual void scrollViewDidEndZooming(ScrollView& /*scrollView*/, View* /*view*/, double /*scale*/) {}
};

// What an observer is told about.
inline constexpr const char* kScrollViewContentOffsetKey = "contentOffset";
inline constexpr const char* kScrollViewContentInsetKey = "contentInset";
inline constexpr const char* kScrollViewContentSizeKey = "contentSize";
inline constexpr const char* kScrollViewPanStateKey = "pan.state";

struct ScrollViewChange {
  std::string keyPath;             // one of the keys above
  graphics::Point oldContentOffset;  // for "contentOffset"
  graphics::Point newContentOffset;
};

// Normal and fast deceleration per millisecond.
inline constexpr double kScrollViewDecelerationRateNormal = Deceleration::kNormalRate;
inline constexpr double kScrollViewDecelerationRateFast = Deceleration::kFastRate;

class ScrollView : public View {
 public:
  using ObserverId = std::uint64_t;
  using Observer = std::function<void(ScrollView& scrollView, const ScrollViewChange& change)>;

  ~ScrollView() override;
  void initWithFrame(const graphics::Rect& frame) override;

  // --- Content ---
  graphics::Point contentOffset() const;
  // Virtual so that a subclass can correct an offset before it takes effect
  // (call the base with the corrected value; add `using
  // ScrollView::setContentOffset;` to keep the animated form). Tells the delegate
  // (scrollViewDidScroll) and observers when it changes.
  virtual void setContentOffset(graphics::Point offset);
  // Animated: eases to `offset` over 0.3 s on the clock, then
  // scrollViewDidEndScrollingAnimation. Stops any deceleration. Virtual too,
  // so a subclass that corrects offsets can correct the animation's target;
  // every step of the animation goes through setContentOffset(offset).
  virtual void setContentOffset(graphics::Point offset, bool animated);
  graphics::Size contentSize() const { return contentSize_; }
  virtual void setContentSize(graphics::Size size);
  graphics::EdgeInsets contentInset() const { return contentInset_; }
  void setContentInset(const graphics::EdgeInsets& inset);
  // The indicators (thin bars shown while the content moves) keep within
  // these insets of the bounds.
  graphics::EdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
  void setScrollIndicatorInsets(const graphics::EdgeInsets& insets) { indicatorInsets_ = insets; }
  // Scrolls the least distance that shows `rect` (content coordinates).
  void scrollRectToVisible(const graphics::Rect& rect, bool animated);
  // Offsets the content may rest at: from -inset to content + inset - bounds.
  ScrollRange horizontalRange() const;
  ScrollRange verticalRange() const;

  // --- Behaviour ---
  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool enabled);
  bool isPagingEnabled() const { return pagingEnabled_; }
  void setPagingEnabled(bool enabled) { pagingEnabled_ = enabled; }
  bool bounces() const { return bounces_; }
  void setBounces(bool value) { bounces_ = value; }
  // Allow dragging (and bouncing) along an axis whose content fits.
  bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
  void setAlwaysBounceVertical(bool value) { alwaysBounceVertical_ = value; }
  bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
  void setAlwaysBounceHorizontal(bool value) { alwaysBounceHorizontal_ = value; }
  bool showsVerticalScrollIndicator() const { return showsVertical_; }
  void setShowsVerticalScrollIndicator(bool value) { showsVertical_ = value; }
  bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
  void setShowsHorizontalScrollIndicator(bool value) { showsHorizontal_ = value; }
  // A tap on the status bar scrolls this view to its top when it is the
  // only visible scroll view of the key window with this set.
  bool scrollsToTop() const { return scrollsToTop_; }
  void setScrollsToTop(bool value) { scrollsToTop_ = value; }
  // The status bar's tap: scrolls to the top, animated, the one visible
  // scroll view under `root` that has scrollsToTop set; none when several
  // have it. Returns the view scrolled.
  static std::shared_ptr<ScrollView> scrollToTopForStatusBarTap(View& root);
  double decelerationRate() const { return decelerationRate_; }
  void setDecelerationRate(double rate) { decelerationRate_ = rate; }
  bool delaysContentTouches() const { return delaysContentTouches_; }
  void setDelaysContentTouches(bool value) { delaysContentTouches_ = value; }
  bool canCancelContentTouches() const { return canCancelContentTouches_; }
  void setCanCancelContentTouches(bool value) { canCancelContentTouches_ = value; }

  // --- Zooming (with a delegate that names the view to zoom) ---
  // The zoom view is scaled by its transform and placed at the content's
  // origin; the content size becomes its scaled size.
  double zoomScale() const { return zoomScale_; }
  void setZoomScale(double scale) { setZoomScale(scale, false); }
  // Keeps the centre of the visible area on the same content point.
  void setZoomScale(double scale, bool animated);
  double minimumZoomScale() const { return minimumZoomScale_; }
  void setMinimumZoomScale(double scale);
  double maximumZoomScale() const { return maximumZoomScale_; }
  void setMaximumZoomScale(double scale);
  // Zooms so that `rect` (in the zoom view's coordinates) fills the view.
  void zoomToRect(const graphics::Rect& rect, bool animated);
  bool bouncesZoom() const { return bouncesZoom_; }
  void setBouncesZoom(bool value) { bouncesZoom_ = value; }
  // A pinch (or an animated zoom) is under way.
  bool isZooming() const { return zooming_; }
  bool isZoomBouncing() const { return false; }
  // The recogniser that zooms; it only begins while zooming is possible.
  std::shared_ptr<PinchGestureRecognizer> pinchGestureRecognizer() const { return pinch_; }

  // --- State ---
  // A finger is down on the content (may not have moved yet).
  bool isTracking() const { return tracking_; }
  // The content is following a finger.
  bool isDragging() const { return dragging_; }
  // Moving on after release (deceleration, bounce or paging).
  bool isDecelerating() const { return decelerating_; }

  // The recogniser that drags the content; its state is observable under
  // kScrollViewPanStateKey.
  std::shared_ptr<PanGestureRecognizer> panGestureRecognizer() const { return pan_; }

  // Not owned.
  ScrollViewDelegate* delegate() const;
  void setDelegate(std::weak_ptr<ScrollViewDelegate> delegate);

  // --- Observation ---
  // Calls `observer` after each change of `keyPath` (one of the keys above)
  // while `owner` is alive. Returns an id for removeObserver.
  ObserverId addObserver(const std::string& keyPath, std::weak_ptr<const void> owner,
                         Observer observer);
  void removeObserver(ObserverId id);

  bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override;

 protected:
  // Tells observers of `keyPath`.
  void notifyObservers(const ScrollViewChange& change);
  // Called for each pan step; subclasses may react (the default drags).
  virtual void handlePan(PanGestureRecognizer& pan);
  virtual void handlePinch(PinchGestureRecognizer& pinch);

 public:
  // A finger coming down stops a deceleration.
  void touchesBegan(const TouchSet& touches, const Event* event) override;

 protected:

 private:
  void beginDrag();
  void endDrag(graphics::Point velocity);
  void startTicker();
  void stopMotion();
  void tick();
  std::shared_ptr<View> zoomView();
  // Scales the zoom view to `scale` and sets the offset, clamped to range
  // when `clampOffset`.
  void applyZoom(double scale, graphics::Point offset, bool clampOffset);
  bool canScrollHorizontally() const;
  bool canScrollVertically() const;

  graphics::Size contentSize_;
  graphics::EdgeInsets contentInset_;
  graphics::EdgeInsets indicatorInsets_;
  bool scrollEnabled_ = true;
  bool pagingEnabled_ = false;
  bool bounces_ = true;
  bool alwaysBounceVertical_ = false;
  bool alwaysBounceHorizontal_ = false;
  bool showsVertical_ = true;
  bool showsHorizontal_ = true;
  bool scrollsToTop_ = true;
  bool delaysContentTouches_ = true;
  bool canCancelContentTouches_ = true;
  double decelerationRate_ = kScrollViewDecelerationRateNormal;
  bool tracking_ = false;
  bool dragging_ = false;
  bool decelerating_ = false;
  graphics::Point dragStartOffset_;
  graphics::Point lastTranslation_;

  // Motion after release or of an animated offset change.
  enum class Motion { None, Decelerating, Animating, Zooming };
  Motion motion_ = Motion::None;
  Deceleration decelX_;
  Deceleration decelY_;
  graphics::Point animFrom_;
  graphics::Point animTo_;
  double motionStart_ = 0;
  double lastTick_ = 0;
  std::shared_ptr<threads::Timer> ticker_;

  ScrollIndicators indicators_;
  std::shared_ptr<PanGestureRecognizer> pan_;
  std::shared_ptr<PinchGestureRecognizer> pinch_;
  double zoomScale_ = 1;
  double minimumZoomScale_ = 1;
  double maximumZoomScale_ = 1;
  bool bouncesZoom_ = true;
  bool zooming_ = false;
  double pinchStartScale_ = 1;
  graphics::Point pinchAnchor_;  // zoom-view point under the fingers
  double zoomFrom_ = 1;
  double zoomTo_ = 1;
  std::weak_ptr<ScrollViewDelegate> delegate_;
  struct ObserverEntry {
    ObserverId id;
    std::string keyPath;
    std::weak_ptr<const void> owner;
    Observer observer;
  };
  std::vector<ObserverEntry> observers_;
  ObserverId nextObserverId_ = 1;
};

}  // namespace platform::ui

/*
 * Passes every offset and size through the map delegate's correction before the base scroll view
 * applies it, and lets that delegate veto pinch gestures. The delegate is held weakly, so once it
 * is gone every call passes through unchanged.
 */
#include "map/core/dz_map_scroll_view.h"

#include "platform/ui/views/pinch_gesture_recognizer.h"

namespace courier::map {

using platform::graphics::Point;
using platform::graphics::Size;

void DZMapScrollView::setContentOffset(Point offset) {
  // The delegate rewrites offset in place through the pointer, and the base view receives the
  // corrected value.
  if (auto delegate = delegate_.lock()) delegate->scrollViewCorrectedContentOffset(*this, &offset);
  ScrollView::setContentOffset(offset);
}

void DZMapScrollView::setContentOffset(Point offset, bool animated) {
  if (auto delegate = delegate_.lock()) delegate->scrollViewCorrectedContentOffset(*this, &offset);
  ScrollView::setContentOffset(offset, animated);
}

void DZMapScrollView::setContentSize(Size size) {
  double ratio = 1;
  if (auto delegate = delegate_.lock()) {
    const double requested = size.width;
    delegate->scrollViewCorrectedContentSize(*this, &size);
    // Requesting width 1000 and getting 500 back gives a ratio of 0.5, which halves the zoom
    // scale. A requested width of 0 keeps the ratio at 1 and avoids dividing by zero.
    if (requested != 0) ratio = size.width / requested;
  }
  ScrollView::setContentSize(size);
  // The zoom view keeps its transform; the scale is only recorded.
  if (ratio != 1) setZoomScale(zoomScale() * ratio);
}

bool DZMapScrollView::gestureRecognizerShouldBegin(platform::ui::GestureRecognizer& recognizer) {
  // Only pinches consult the delegate. Every other recogniser goes straight to the base rule.
  if (dynamic_cast<platform::ui::PinchGestureRecognizer*>(&recognizer) == nullptr) {
    return ScrollView::gestureRecognizerShouldBegin(recognizer);
  }
  auto delegate = delegate_.lock();
  if (!delegate || !delegate->answersShouldZoom()) return ScrollView::gestureRecognizerShouldBegin(recognizer);
  // Both the delegate and the base scroll view must agree before a pinch begins.
  return delegate->shouldZoomForScrollView(*this) && ScrollView::gestureRecognizerShouldBegin(recognizer);
}

}  // namespace courier::map

/*
 * Clamps the vertical content offset into the scroll view's vertical range without animation,
 * skipping this while the user tracks or drags. The offset is written only when clamping changed
 * it.
 */
#include "ui/refresh/offset_settling.h"

#include <algorithm>

#include "platform/ui/content_views/scroll_view.h"

namespace courier::refresh::detail {

void settleContentOffsetIntoRange(platform::ui::ScrollView& scrollView) {
  if (scrollView.isTracking() || scrollView.isDragging()) return;
  platform::graphics::Point offset = scrollView.contentOffset();
  const platform::ui::ScrollRange range = scrollView.verticalRange();
  const double y = std::clamp(offset.y, range.minimum, range.maximum);
  if (y == offset.y) return;
  offset.y = y;
  scrollView.setContentOffset(offset, false);
}

}  // namespace courier::refresh::detail

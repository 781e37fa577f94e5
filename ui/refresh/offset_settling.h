// Internal: keeps a scroll view's content offset within its range after a
// strip gives back inset, as the platform's scroll view does not do it by
// itself. Main thread only.
#pragma once

namespace platform::ui {
class ScrollView;
}

namespace courier::refresh::detail {

// Unless a finger holds the content, brings the vertical offset back within
// the scroll view's range (stopping any motion). Inside a view animation
// block the move animates.
void settleContentOffsetIntoRange(platform::ui::ScrollView& scrollView);

}  // namespace courier::refresh::detail

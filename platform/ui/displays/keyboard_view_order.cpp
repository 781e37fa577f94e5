/*
 * Gives the keyboard-navigation keys their view of the screen: the window in front, whether a view
 * shows, reading order, and scrolling a view or its neighbouring table row into sight. Each query
 * walks `superview()` from a given view up to its window, so the results follow the live view tree
 * at call time and nothing is cached between calls. Scrolling helpers call `layoutIfNeeded()`
 * after moving content, so that callers can read frames and cells straight away. `bringIntoView`
 * and `layOutNeighbourRow` change scroll offsets; the other functions only read.
 */
#include "platform/ui/displays/keyboard_view_order.h"

#include <algorithm>

#include "platform/ui/content_views/scroll_view.h"
#include "platform/ui/controllers/tab_bar_controller.h"
#include "platform/ui/controls/control.h"
#include "platform/ui/controls/table_view.h"
#include "platform/ui/controls/table_view_cell.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/text_input.h"
#include "platform/ui/views/view.h"
#include "platform/ui/views/window.h"

namespace platform::ui::keyboard_order {

namespace g = platform::graphics;

std::shared_ptr<Window> frontWindow() {
  // A key window that is hidden or transparent is passed over for the last entry of
  // `visibleWindows()`.
  auto key = Application::sharedApplication().keyWindow();
  if (key && isShownOnScreen(*key)) return key;
  auto windows = Application::sharedApplication().visibleWindows();
  return windows.empty() ? nullptr : windows.back();
}

bool isShownOnScreen(const View& view) {
  for (const View* v = &view; v; v = v->superview().get()) {
    // Any hidden holder hides the view, and an alpha below 0.01 counts as transparent.
    if (v->isHidden() || v->alpha() < 0.01) return false;
  }
  return true;
}

bool takesKeyboardFocus(const View& view) {
  // Checked first, so a field counts only by whether it can become first responder.
  if (dynamic_cast<const TextInput*>(&view)) return view.canBecomeFirstResponder();
  // A control marked modal for accessibility is left out even when enabled.
  if (auto* control = dynamic_cast<const Control*>(&view)) return control->isEnabled() && !view.accessibilityViewIsModal();
  if (auto* tab = dynamic_cast<const TabBarButton*>(&view)) return tab->isEnabled();
  if (auto* cell = dynamic_cast<const TableViewCell*>(&view)) {
    // A row that shows no selection (a plain fact) does nothing when tapped.
    auto table = std::dynamic_pointer_cast<TableView>(view.superview());
    // The row's table may lie several views above it, so the search goes on upward when the direct
    // superview is not a table.
    for (auto v = view.superview(); v && !table; v = v->superview()) table = std::dynamic_pointer_cast<TableView>(v);
    return table && table->allowsSelection() && view.isUserInteractionEnabled() &&
           cell->selectionStyle() != TableViewCellSelectionStyle::None;
  }
  const AccessibilityTraits traits = view.accessibilityTraits();
  return (traits & kAccessibilityTraitButton) && !(traits & kAccessibilityTraitNotEnabled);
}

void sortInReadingOrder(std::vector<std::shared_ptr<View>>& views) {
  struct Placed {
    g::Rect frame;
    std::shared_ptr<View> view;
  };
  std::vector<Placed> placed;
  placed.reserve(views.size());
  for (auto& view : views) {
    g::Rect frame = view->convertRectTo(view->bounds(), nullptr);
    // Views of higher windows read where they lie on the screen.
    if (auto window = view->window()) frame = g::apply(window->layer()->transformToSuperlayer(), frame);
    placed.push_back({frame, std::move(view)});
  }
  // Stable, so views starting at the same height keep their given order.
  std::stable_sort(placed.begin(), placed.end(),
                   [](const Placed& a, const Placed& b) { return g::minY(a.frame) < g::minY(b.frame); });
  views.clear();
  for (auto row = placed.begin(); row != placed.end();) {
    // A row takes each following view whose middle lies above the first view's bottom. Example: A
    // at y 0–20 (x 100), B at y 5–15 (x 10), C at y 30–50. B's middle 10 < 20 joins A's row and
    // C's 40 ends it; sorted by x this gives B, A, C.
    const double bottom = std::max(g::maxY(row->frame), g::minY(row->frame));
    auto end = std::find_if(row + 1, placed.end(), [bottom](const Placed& p) { return g::midY(p.frame) >= bottom; });
    std::stable_sort(row, end, [](const Placed& a, const Placed& b) { return g::minX(a.frame) < g::minX(b.frame); });
    for (auto it = row; it != end; ++it) views.push_back(std::move(it->view));
    row = end;
  }
}

bool bringIntoView(const View& view) {
  bool scrolled = false;
  const View* inner = &view;
  // Works outward: each enabled scroll view shows the rect of the view or scroll view inside it,
  // so nested lists each bring the next level into sight. Disabled scroll views are skipped and
  // the inner view stays the same.
  for (auto holder = view.superview(); holder; holder = holder->superview()) {
    auto scroll = std::dynamic_pointer_cast<ScrollView>(holder);
    if (!scroll || !scroll->isScrollEnabled()) continue;
    const g::Point before = scroll->contentOffset();
    scroll->scrollRectToVisible(inner->convertRectTo(inner->bounds(), scroll.get()), false);
    if (scroll->contentOffset() != before) {
      // Lays out at the new offset, so rows made by the scroll exist before outer holders convert
      // rects.
      scroll->layoutIfNeeded();
      scrolled = true;
    }
    inner = scroll.get();
  }
  return scrolled;
}

bool showsAnyPart(const View& view) {
  g::Rect shown = view.convertRectTo(view.bounds(), nullptr);
  for (auto holder = view.superview(); holder; holder = holder->superview()) {
    // Only scroll views, clipping views and the root view (the window) cut the visible rect; other
    // holders let content show past their bounds.
    if (std::dynamic_pointer_cast<ScrollView>(holder) || holder->clipsToBounds() || !holder->superview()) {
      shown = g::intersection(shown, holder->convertRectTo(holder->bounds(), nullptr));
    }
    // Returns false at the first holder where nothing of the view is left.
    if (g::isNull(shown) || g::isEmpty(shown)) return false;
  }
  return true;
}

bool layOutNeighbourRow(const View& view, bool forward) {
  std::shared_ptr<TableViewCell> cell;
  std::shared_ptr<TableView> table;
  // The first cell found going up is the view's row; the search then goes on until a table holds
  // it.
  for (auto v = const_cast<View&>(view).sharedView(); v && !table; v = v->superview()) {
    if (!cell) cell = std::dynamic_pointer_cast<TableViewCell>(v);
    else table = std::dynamic_pointer_cast<TableView>(v);
  }
  if (!table) return false;
  const auto at = table->indexPathForCell(*cell);
  if (!at) return false;
  // The row next to it, across the ends of sections.
  std::optional<IndexPath> next;
  const long sections = table->numberOfSections();
  if (forward) {
    // Forward tries the next row, then row 0 of each later section, skipping empty ones. Example:
    // at (0,2) with 3 rows in section 0 and none in section 1, it tries (0,3), then (1,0), then
    // (2,0).
    for (IndexPath p{at->section, at->row + 1}; p.section < sections && !next; p = {p.section + 1, 0}) {
      if (p.row < table->numberOfRowsInSection(p.section)) next = p;
    }
  } else {
    // Backward takes the previous row, or else the last row of earlier sections; an empty section
    // gives row -1 and the loop steps back again. It stops with none once the section drops below
    // 0.
    for (IndexPath p{at->section, at->row - 1}; p.section >= 0 && !next;) {
      if (p.row >= 0) {
        next = p;
      } else if (--p.section >= 0) {
        p.row = table->numberOfRowsInSection(p.section) - 1;
      }
    }
  }
  // A row whose cell already exists needs nothing.
  if (!next || table->cellForRowAtIndexPath(*next)) return false;
  // Scrolls without animation and by the least distance, then lays out, so the cell exists when
  // this returns.
  table->scrollToRowAtIndexPath(*next, TableViewScrollPosition::None, false);
  table->layoutIfNeeded();
  return true;
}

}  // namespace platform::ui::keyboard_order

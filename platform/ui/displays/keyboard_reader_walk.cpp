#include "platform/ui/displays/keyboard_reader_walk.h"

#include <algorithm>
#include <string>

#include "platform/ui/content_views/scroll_view.h"
#include "platform/ui/controls/table_view.h"
#include "platform/ui/displays/keyboard_focus.h"
#include "platform/ui/displays/keyboard_view_order.h"
#include "platform/ui/views/accessibility.h"
#include "platform/ui/views/text_input.h"
#include "platform/ui/views/view.h"
#include "platform/ui/views/window.h"

namespace platform::ui {

namespace {

struct Walk {
  ReadingOrder order;
  // Where the reader was when the end of its list was told: the next key
  // from there goes on.
  std::weak_ptr<View> endToldAt;
};

Walk& walkState() {
  static auto* state = new Walk;
  return *state;
}

void announce(const char* text) {
  accessibilityPostNotification(AccessibilityNotification::Announcement, base::Value(std::string(text)));
}

// The list (a table, read as one: a table or a menu) holding `view`, or
// null. Other scroll views are no list to their readers (a map's pins).
std::shared_ptr<TableView> listHolding(const View& view) {
  for (auto v = view.superview(); v; v = v->superview()) {
    if (auto table = std::dynamic_pointer_cast<TableView>(v)) return table;
  }
  return nullptr;
}

// A control takes the keyboard's focus with the reader, so that Return
// presses it; anything else only moves the reader.
void moveReaderTo(const std::shared_ptr<View>& element) {
  if (keyboard_order::takesKeyboardFocus(*element) && !dynamic_cast<TextInput*>(element.get())) {
    focusControlByKeyboard(element);
    return;
  }
  clearKeyboardFocus();
  accessibilityPostNotification(AccessibilityNotification::LayoutChanged, base::Value(element));
}

}  // namespace

void setReadingOrder(ReadingOrder order) {
  assertMainThread();
  walkState().order = std::move(order);
  walkState().endToldAt.reset();
}

void tellListEnd(bool forward) { announce(forward ? kListEndText : kListStartText); }

bool walkReader(bool forward) {
  assertMainThread();
  Walk& walk = walkState();
  auto window = keyboard_order::frontWindow();
  if (!walk.order || !window) return false;
  auto current = assistiveFocus();
  if (current && current->window() != window) current = nullptr;
  // The row after the reader's may not be made yet.
  if (current) keyboard_order::layOutNeighbourRow(*current, forward);
  const auto elements = walk.order(*window);
  if (elements.empty()) return false;
  auto at = current ? std::find(elements.begin(), elements.end(), current) : elements.end();
  // The next element (the last or first when the reader is on none) that
  // can be brought into sight: a list's pull header above its top cannot.
  const auto bringable = [&](std::ptrdiff_t from, std::ptrdiff_t step) -> std::shared_ptr<View> {
    for (std::ptrdiff_t i = from; i >= 0 && i < static_cast<std::ptrdiff_t>(elements.size()); i += step) {
      keyboard_order::bringIntoView(*elements[static_cast<std::size_t>(i)]);
      if (keyboard_order::showsAnyPart(*elements[static_cast<std::size_t>(i)])) return elements[static_cast<std::size_t>(i)];
    }
    return nullptr;
  };
  const std::ptrdiff_t step = forward ? 1 : -1;
  std::shared_ptr<View> target;
  if (at == elements.end()) {
    target = bringable(forward ? 0 : static_cast<std::ptrdiff_t>(elements.size()) - 1, step);
    if (!target) return false;
  } else {
    std::shared_ptr<View> next = bringable((at - elements.begin()) + step, step);
    auto list = listHolding(*current);
    const bool leavesList = list && (!next || !next->isDescendantOfView(list.get()));
    if (leavesList && walk.endToldAt.lock() != current) {
      walk.endToldAt = current;
      // Back where the reader is, should looking ahead have scrolled.
      keyboard_order::bringIntoView(*current);
      tellListEnd(forward);
      return true;
    }
    if (!next) {
      announce(forward ? kScreenEndText : kScreenStartText);
      return true;
    }
    target = std::move(next);
  }
  walk.endToldAt.reset();
  moveReaderTo(target);
  return true;
}

}  // namespace platform::ui

// What the keys that move about the screen share: the window in front,
// whether a view shows, the order views read in, and bringing a view or the
// next row of its list into sight. Main thread only.
#pragma once

#include <memory>
#include <vector>

namespace platform::ui {

class View;
class Window;

namespace keyboard_order {

// The key window when it shows, else the highest window shown.
std::shared_ptr<Window> frontWindow();

// Not hidden or transparent, nor any view holding it.
bool isShownOnScreen(const View& view);

// What Tab stops at and Return presses: a field that can take the keyboard,
// an enabled control (a menu's backdrop, which holds its choices, is left
// out), a tab, a row a tap selects, or a view that says it is a button (a
// menu's choice, a pin).
bool takesKeyboardFocus(const View& view);

// Sorts views top to bottom, then left to right, by their frames in their
// windows: views whose middles lie within the height of the first view of a
// row read with it, from the left (as screen readers are told the screen).
void sortInReadingOrder(std::vector<std::shared_ptr<View>>& views);

// Scrolls each list or page holding `view` so that the whole of it shows
// (as much as fits); true when something scrolled.
bool bringIntoView(const View& view);

// Whether any of `view` lies inside its window and every scroll view
// holding it (a list's pull header above its top does not).
bool showsAnyPart(const View& view);

// When `view` lies in a table row and the table has a row after it (before
// it when `forward` is false) that it has not made yet, scrolls that row
// into sight so that it is made; true when it did.
bool layOutNeighbourRow(const View& view, bool forward);

}  // namespace keyboard_order
}  // namespace platform::ui

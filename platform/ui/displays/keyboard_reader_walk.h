// Down and Up for those who know only the arrows: the screen reader's
// element moves to the next or previous element of the screen in front, in
// the order screen readers are told it, a list scrolling to show the row it
// comes to (and making the rows it had not made yet). Leaving a list, and
// the ends of the screen, are told once before the next key goes on. Main
// thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace platform::ui {

class ScrollView;
class View;
class Window;

// The elements of a window as a screen reader reads them, in order. Set by
// the accessibility bus while it runs; without it the arrows walk nothing.
using ReadingOrder = std::function<std::vector<std::shared_ptr<View>>(const Window&)>;
void setReadingOrder(ReadingOrder order);

// Moves the reader one element on (`forward`) or back; true when the key
// did something (a move, or an end told).
bool walkReader(bool forward);

// Tells the reader that the list is at its end (`forward`) or its start: a
// page key that could go no further.
void tellListEnd(bool forward);

// What the walk and the page keys say at the ends.
inline constexpr const char* kListEndText = "列表结尾";
inline constexpr const char* kListStartText = "列表开头";
inline constexpr const char* kScreenEndText = "已到最后";
inline constexpr const char* kScreenStartText = "已到最前";

}  // namespace platform::ui

#include "platform/ui/displays/accessibility_bus/accessible_press.h"

#include "platform/ui/displays/accessibility_bus/accessible_facts.h"
#include "platform/ui/displays/touch_injector.h"
#include "platform/ui/views/view.h"

namespace platform::ui::accessibility_bus {

namespace {
// A finger of its own, so a press never lifts a finger the display holds down.
constexpr int kPressFinger = 7;

namespace g = platform::graphics;

// The middle of the view, or, for one that holds elements of its own (a
// menu's backdrop), the middle of the widest part of it beside them: a tap
// there reaches the view, not what it holds.
g::Point pressPoint(const View& view) {
  const g::Rect frame = shownPart(view);
  if (g::isNull(frame) || g::isEmpty(frame)) return g::center(screenFrame(view));
  g::Rect held = g::nullRect();
  for (const auto& child : exposedChildren(view)) held = g::unionRect(held, screenFrame(*child));
  if (g::isNull(held) || !g::contains(held, g::center(frame))) return g::center(frame);
  const g::Rect beside[] = {
      {frame.origin, {frame.size.width, g::minY(held) - g::minY(frame)}},
      {{g::minX(frame), g::maxY(held)}, {frame.size.width, g::maxY(frame) - g::maxY(held)}},
      {frame.origin, {g::minX(held) - g::minX(frame), frame.size.height}},
      {{g::maxX(held), g::minY(frame)}, {g::maxX(frame) - g::maxX(held), frame.size.height}},
  };
  const g::Rect* widest = &beside[0];
  for (const auto& part : beside) {
    if (part.size.width * part.size.height > widest->size.width * widest->size.height) widest = &part;
  }
  return widest->size.width > 0 && widest->size.height > 0 ? g::center(*widest) : g::center(frame);
}

}  // namespace

void press(const std::shared_ptr<View>& view) {
  static auto* injector = new TouchInjector;
  const g::Point point = pressPoint(*view);
  injector->send({{kPressFinger, point, TouchPhase::Began}});
  injector->send({{kPressFinger, point, TouchPhase::Ended}});
}

}  // namespace platform::ui::accessibility_bus

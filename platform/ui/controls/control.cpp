/*
 * Keeps a list of target-action entries and turns touch callbacks into control events sent through
 * them. It also holds the enabled, selected and highlighted flags, and each change to them calls
 * stateDidChange. Touch handling follows the first touch of each set: began highlights and sends
 * TouchDown; moved tracks inside versus outside and sends drag events; ended sends TouchUpInside
 * or TouchUpOutside; cancelled sends TouchCancel. The begin, continue, end and cancel hooks let
 * subclasses take part. Actions are sent from a copy of the list, so an action can change
 * registrations while the others run.
 */
#include "platform/ui/controls/control.h"

#include <algorithm>

#include "platform/ui/views/tap_gesture_recognizer.h"

namespace platform::ui {

void Control::addTarget(std::weak_ptr<base::Object> target, ControlAction action,
                        ControlEvents events) {
  // Empty actions and a zero event mask are ignored. Every other call appends a new entry, so
  // registering the same action twice sends it twice.
  if (action.empty() || events == 0) return;
  Entry entry;
  entry.hasTarget = !target.expired();
  entry.target = std::move(target);
  entry.action = std::move(action);
  entry.events = events;
  entries_.push_back(std::move(entry));
}

void Control::addAction(std::function<void(Control&)> block, ControlEvents events) {
  // A closure is stored with an empty target, and sendActionsForControlEvents calls it without
  // checking any target.
  addTarget({}, ControlAction(std::move(block)), events);
}

void Control::removeTarget(const base::Object* target, ControlEvents events) {
  for (auto& entry : entries_) {
    // With a non-null target, entries whose target is another object or already gone are left
    // alone. A null target matches every entry.
    if (target != nullptr) {
      auto locked = entry.target.lock();
      if (locked.get() != target) continue;
    }
    // Only the given bits are cleared. Removing TouchDown from an entry for
    // TouchDown|TouchUpInside leaves it registered for TouchUpInside.
    entry.events &= ~events;
  }
  // Entries with no events left are dropped after the loop, so the loop never removes from the
  // vector it is walking.
  std::erase_if(entries_, [](const Entry& e) { return e.events == 0; });
}

ControlEvents Control::allControlEvents() const {
  ControlEvents all = 0;
  for (const auto& entry : entries_) all |= entry.events;
  return all;
}

void Control::sendActionsForControlEvents(ControlEvents events) {
  assertMainThread();
  // Keep the control alive and work on a copy: an action may remove
  // targets or release the control's owner.
  auto self = sharedView();
  auto entries = entries_;
  for (const auto& entry : entries) {
    if ((entry.events & events) == 0) continue;
    // Closures always run. Target actions are skipped when their target has been released.
    if (entry.action.isClosure()) {
      entry.action.send(nullptr, *this);
      continue;
    }
    auto target = entry.target.lock();
    if (!target) continue;
    entry.action.send(target.get(), *this);
  }
}

void Control::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // Disabling clears tracking and highlight directly rather than through setHighlighted, so a
  // single stateDidChange reports both changes.
  if (!enabled) {
    tracking_ = false;
    highlighted_ = false;
  }
  stateDidChange();
}

void Control::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  stateDidChange();
}

void Control::setHighlighted(bool highlighted) {
  if (highlighted_ == highlighted) return;
  highlighted_ = highlighted;
  stateDidChange();
}

ControlState Control::state() const {
  // The flags combine as bits: a disabled, selected control gives Disabled|Selected, which is 6.
  ControlState s = kControlStateNormal;
  if (highlighted_) s |= kControlStateHighlighted;
  if (!enabled_) s |= kControlStateDisabled;
  if (selected_) s |= kControlStateSelected;
  return s;
}

void Control::setContentHorizontalAlignment(ControlContentHorizontalAlignment a) {
  hAlign_ = a;
  setNeedsLayout();
}

void Control::setContentVerticalAlignment(ControlContentVerticalAlignment a) {
  vAlign_ = a;
  setNeedsLayout();
}

bool Control::beginTrackingWithTouch(const Touch&, const Event*) { return true; }
bool Control::continueTrackingWithTouch(const Touch&, const Event*) { return true; }
void Control::endTrackingWithTouch(const Touch*, const Event*) {}
void Control::cancelTrackingWithEvent(const Event*) {}

void Control::touchesBegan(const TouchSet& touches, const Event* event) {
  if (!enabled_ || touches.empty()) return;
  const Touch& touch = *touches.front();
  // The hook's result decides whether tracking continues. The highlight and TouchDown still happen
  // when it returns false.
  tracking_ = beginTrackingWithTouch(touch, event);
  touchInside_ = true;
  setHighlighted(true);
  // A repeated tap, with tapCount above 1, sends TouchDownRepeat together with TouchDown in a
  // single call.
  sendActionsForControlEvents(touch.tapCount() > 1 ? (kControlEventTouchDown | kControlEventTouchDownRepeat)
                                                   : kControlEventTouchDown);
}

void Control::touchesMoved(const TouchSet& touches, const Event* event) {
  if (!enabled_ || touches.empty()) return;
  const Touch& touch = *touches.front();
  bool inside = graphics::contains(bounds(), touch.locationInView(this));
  bool wasInside = touchInside_;
  touchInside_ = inside;
  // The highlight follows the finger: it turns off when the finger leaves the bounds and back on
  // when it returns.
  setHighlighted(inside);
  if (tracking_) tracking_ = continueTrackingWithTouch(touch, event);
  ControlEvents events = inside ? kControlEventTouchDragInside : kControlEventTouchDragOutside;
  // Enter and Exit are added only on the move that crosses the edge, alongside the ordinary drag
  // event.
  if (inside && !wasInside) events |= kControlEventTouchDragEnter;
  if (!inside && wasInside) events |= kControlEventTouchDragExit;
  sendActionsForControlEvents(events);
}

void Control::touchesEnded(const TouchSet& touches, const Event* event) {
  if (touches.empty()) return;
  const Touch& touch = *touches.front();
  bool inside = graphics::contains(bounds(), touch.locationInView(this));
  touchInside_ = inside;
  // Tracking and highlight are reset before the enabled check, so a control disabled during a
  // touch still ends unhighlighted but sends no event.
  tracking_ = false;
  setHighlighted(false);
  if (!enabled_) return;
  endTrackingWithTouch(&touch, event);
  sendActionsForControlEvents(inside ? kControlEventTouchUpInside : kControlEventTouchUpOutside);
}

void Control::touchesCancelled(const TouchSet&, const Event* event) {
  // Read before the reset, so the cancel hook and TouchCancel fire only for a touch that was being
  // tracked or was highlighted.
  bool wasTracking = tracking_ || highlighted_;
  tracking_ = false;
  touchInside_ = false;
  setHighlighted(false);
  if (!wasTracking) return;
  cancelTrackingWithEvent(event);
  sendActionsForControlEvents(kControlEventTouchCancel);
}

bool Control::gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
  auto* tap = dynamic_cast<TapGestureRecognizer*>(&recognizer);
  // Only single-tap, single-touch tap recognisers on other views are refused. Recognisers on the
  // control itself, and every other kind, get the View default.
  if (tap && tap->view().get() != this && tap->numberOfTapsRequired() == 1 &&
      tap->numberOfTouchesRequired() == 1) {
    return false;
  }
  return View::gestureRecognizerShouldBegin(recognizer);
}

}  // namespace platform::ui

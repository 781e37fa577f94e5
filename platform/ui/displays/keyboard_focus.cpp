/*
 * Keeps the keyboard focus and the screen reader's element in one process-wide state of weak
 * references, so neither keeps a view alive. Focusing a control draws a ring layer inside it and
 * makes the first responder resign; pressing sends a Began and an Ended touch at the middle of its
 * visible part through an injector of its own.
 */
#include "platform/ui/displays/keyboard_focus.h"

#include "platform/ui/displays/touch_injector.h"
#include "platform/ui/layers/layer.h"
#include "platform/ui/views/accessibility.h"
#include "platform/ui/views/responder.h"
#include "platform/ui/views/view.h"
#include "platform/ui/views/window.h"

namespace platform::ui {

namespace {

namespace g = platform::graphics;

// A finger of its own, so a press never lifts a finger the display holds down.
constexpr int kPressFinger = 8;
constexpr double kRingWidth = 2;
constexpr g::Color kRingColor{0, 122.0 / 255, 1, 1};

struct Focus {
  std::weak_ptr<View> control;
  std::weak_ptr<View> reader;
  std::weak_ptr<Layer> ring;
  bool pressing = false;
};

Focus& focusState() {
  // Allocated once and never freed, so the state is never destroyed at exit.
  static auto* state = new Focus;
  return *state;
}

void removeRing() {
  if (auto ring = focusState().ring.lock()) ring->removeFromSuperlayer();
  focusState().ring.reset();
}

// Drawn inside the control's bounds, so a control that clips still shows it.
void addRing(View& control) {
  auto ring = Layer::layer();
  // A sublayer's frame is in the control's coordinates, so its bounds put the ring exactly over
  // it.
  ring->setFrame(control.bounds());
  ring->setBorderColor(kRingColor);
  ring->setBorderWidth(kRingWidth);
  ring->setCornerRadius(4);
  control.layer()->addSublayer(ring);
  focusState().ring = ring;
}

}  // namespace

void focusControlByKeyboard(const std::shared_ptr<View>& control) {
  assertMainThread();
  removeRing();
  focusState().control = control;
  if (!control) return;
  if (auto responder = firstResponder()) responder->resignFirstResponder();
  addRing(*control);
  accessibilityPostNotification(AccessibilityNotification::LayoutChanged, base::Value(control));
}

std::shared_ptr<View> keyboardFocusedControl() { return focusState().control.lock(); }

void clearKeyboardFocus() {
  // While a press is being sent the focus stays, so the press's own touch cannot clear what it
  // presses.
  if (focusState().pressing) return;
  removeRing();
  focusState().control.reset();
}

void noteAssistiveFocus(const std::shared_ptr<View>& view) {
  assertMainThread();
  focusState().reader = view;
  // A reader moving onto the focused control itself keeps the ring.
  if (view && view != keyboardFocusedControl()) {
    removeRing();
    focusState().control.reset();
  }
}

std::shared_ptr<View> assistiveFocus() { return focusState().reader.lock(); }

bool pressKeyboardFocusedControl() {
  assertMainThread();
  auto control = keyboardFocusedControl();
  auto window = control ? control->window() : nullptr;
  if (!window) return false;
  // Only the part inside the window counts: a control half past the window's edge is tapped in the
  // middle of its visible half.
  const g::Rect inWindow = g::intersection(control->convertRectTo(control->bounds(), nullptr), window->bounds());
  if (g::isNull(inWindow) || g::isEmpty(inWindow)) return false;
  // Window points become screen points through the window layer's transform.
  const g::Point point = g::apply(window->layer()->transformToSuperlayer(), g::center(inWindow));
  static auto* injector = new TouchInjector;
  focusState().pressing = true;
  injector->send({{kPressFinger, point, TouchPhase::Began}});
  injector->send({{kPressFinger, point, TouchPhase::Ended}});
  focusState().pressing = false;
  return true;
}

}  // namespace platform::ui

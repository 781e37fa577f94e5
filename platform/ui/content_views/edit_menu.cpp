/*
 * Shows one shared bar of labels, one per edit action the input's TextInput can perform now,
 * placed next to a target rect in the input's window. showForInput first hides any earlier menu.
 * It then collects the actions in kEditActions order and lays out one label per action from left
 * to right. actions_ and items_ are filled in the same loop, so they stay index-aligned, and
 * touchesEnded relies on this to map a tapped item to its action. The input is held weakly;
 * isShown is simply whether that pointer is still live.
 */
#include "platform/ui/content_views/edit_menu.h"

#include <algorithm>

#include "platform/ui/content_views/label.h"
#include "platform/ui/views/touch.h"
#include "platform/ui/views/window.h"

namespace platform::ui {

namespace g = platform::graphics;

namespace {

constexpr double kItemPadding = 12;
constexpr double kBarHeight = 36;
constexpr double kGap = 6;
constexpr g::Color kBarColor{0.13, 0.13, 0.14, 0.94};

}  // namespace

std::shared_ptr<EditMenu> EditMenu::shared() {
  static auto* menu = new std::shared_ptr<EditMenu>(View::create<EditMenu>());  // lives as long as the process
  return *menu;
}

void EditMenu::showForInput(View& input, const g::Rect& target) {
  assertMainThread();
  auto* textInput = dynamic_cast<TextInput*>(&input);
  auto window = input.window();
  // This runs before the checks, so a call for a view that is not a TextInput, or one outside any
  // window, still hides a menu already shown.
  hideMenu();
  if (!textInput || !window) return;
  for (EditAction action : kEditActions) {
    if (textInput->canPerformEditAction(action)) actions_.push_back(action);
  }
  if (actions_.empty()) return;
  setBackgroundColor(kBarColor);
  layer()->setCornerRadius(8);
  double x = 0;
  const g::Font font = g::Font::systemFont(14);
  for (EditAction action : actions_) {
    auto item = View::create<Label>();
    item->setText(editActionTitle(action));
    item->setFont(font);
    item->setTextColor(g::kWhiteColor);
    item->setTextAlignment(g::TextAlignment::Center);
    // Each item is the label's fitted width plus 12 on each side. x adds these up and ends as the
    // bar's total width.
    const double width = item->sizeThatFits({0, 0}).width + 2 * kItemPadding;
    item->setFrame(g::makeRect(x, 0, width, kBarHeight));
    item->setIsAccessibilityElement(true);
    item->setAccessibilityLabel(editActionTitle(action));
    item->setAccessibilityTraits(kAccessibilityTraitButton);
    addSubview(item);
    items_.push_back(item);
    x += width;
  }
  // Over the target, centred on it, kept inside the window; under it when
  // the window's top is too near.
  const g::Rect inWindow = input.convertRectTo(target, nullptr);
  const g::Rect bounds = window->bounds();
  double top = g::minY(inWindow) - kGap - kBarHeight;
  // Target top at 30 in a window starting at 0: 30 − 6 − 36 = −12, which is above the window, so
  // the bar goes 6 below the target instead.
  if (top < g::minY(bounds)) top = g::maxY(inWindow) + kGap;
  double left = g::midX(inWindow) - x / 2;
  // The max keeps the clamp range valid when the bar is wider than the window; the bar is then
  // pinned to the left edge. A 200-wide bar centred at 300 in a 320-wide window gets left = 120.
  left = std::clamp(left, g::minX(bounds), std::max(g::minX(bounds), g::maxX(bounds) - x));
  setFrame(g::makeRect(left, top, x, kBarHeight));
  window->addSubview(sharedView());
  // isShown becomes true only here, after the bar is in the window.
  input_ = input.sharedView();
}

void EditMenu::hideMenu() {
  for (const auto& item : items_) item->removeFromSuperview();
  items_.clear();
  actions_.clear();
  input_.reset();
  removeFromSuperview();
}

void EditMenu::hideMenuForInput(const View& input) {
  if (isShownForInput(input)) hideMenu();
}

bool EditMenu::isShownForInput(const View& input) const {
  auto shown = input_.lock();
  return shown && shown.get() == &input;
}

bool EditMenu::pressAction(EditAction action) {
  auto input = input_.lock();
  // Returns false when the input is gone or the action is not on show.
  if (!input || std::find(actions_.begin(), actions_.end(), action) == actions_.end()) return false;
  auto* textInput = dynamic_cast<TextInput*>(input.get());
  // The locked input keeps the view alive through hideMenu, and the menu is already hidden when
  // the action runs.
  hideMenu();
  return textInput && textInput->performEditAction(action);
}

void EditMenu::touchesEnded(const TouchSet& touches, const Event* event) {
  View::touchesEnded(touches, event);
  if (touches.empty()) return;
  const g::Point at = touches.front()->locationInView(this);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (g::contains(items_[i]->frame(), at)) {
      // pressAction has just cleared items_, so the loop must return here.
      pressAction(actions_[i]);
      return;
    }
  }
  // A touch on the bar but on no item hides it.
  hideMenu();
}

}  // namespace platform::ui

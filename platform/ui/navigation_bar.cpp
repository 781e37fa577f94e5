/*
 * Shows the last item of a stack of navigation items. Every change to the stack goes through
 * setItems, which detaches the old items, attaches the new ones to this bar and rebuilds the shown
 * views in showTopItem. layoutSubviews then places the prompt strip, the buttons and the title.
 * Buttons are made fresh each time the shown item is rebuilt.
 */
#include "platform/ui/navigation_bar.h"

#include <algorithm>

#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"

namespace platform::ui {

namespace {
constexpr double kEdgeMargin = 8;
constexpr double kItemPadding = 6;
}  // namespace

void NavigationBar::initWithFrame(const graphics::Rect& frame) {
  View::initWithFrame(frame);
  setBackgroundColor(graphics::makeColor(0.97, 0.97, 0.97, 0.9));
  titleLabel_ = View::create<Label>();
  titleLabel_->setFont(graphics::Font::boldSystemFont(17));
  titleLabel_->setTextAlignment(graphics::TextAlignment::Center);
  addSubview(titleLabel_);
  promptLabel_ = View::create<Label>();
  promptLabel_->setFont(graphics::Font::systemFont(13));
  promptLabel_->setTextAlignment(graphics::TextAlignment::Center);
  // Hidden until the top item has a prompt.
  promptLabel_->setHidden(true);
  addSubview(promptLabel_);
}

// The animated flag has no effect. Old items lose their bar reference before the new list is
// attached, so an item in both lists ends up attached.
void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool /*animated*/) {
  for (auto& item : items_) item->setNavigationBar({});
  items_ = std::move(items);
  auto self = std::static_pointer_cast<NavigationBar>(sharedView());
  for (auto& item : items_) item->setNavigationBar(self);
  showTopItem();
}

void NavigationBar::pushNavigationItem(const std::shared_ptr<NavigationItem>& item, bool animated) {
  auto items = items_;
  items.push_back(item);
  setItems(std::move(items), animated);
}

std::shared_ptr<NavigationItem> NavigationBar::popNavigationItem(bool animated) {
  if (items_.empty()) return nullptr;
  auto items = items_;
  auto top = items.back();
  items.pop_back();
  top->setNavigationBar({});
  setItems(std::move(items), animated);
  return top;
}

std::shared_ptr<NavigationItem> NavigationBar::topItem() const { return items_.empty() ? nullptr : items_.back(); }

std::shared_ptr<View> NavigationBar::leftItemView() const { return leftButton_; }
std::shared_ptr<View> NavigationBar::rightItemView() const { return rightButton_; }

void NavigationBar::topItemDidChange() { showTopItem(); }

std::shared_ptr<Button> NavigationBar::buttonForItem(const std::shared_ptr<BarButtonItem>& item) {
  if (!item) return nullptr;
  auto button = Button::buttonWithType(ButtonType::Custom);
  std::weak_ptr<BarButtonItem> weakItem = item;
  // Holds the item weakly so the button's action does not keep it alive; a tap after the item is
  // gone does nothing.
  button->addAction([weakItem](Control&) {
    if (auto it = weakItem.lock()) it->sendAction();
  }, kControlEventTouchUpInside);
  // The tint is read once, when the button is made.
  button->setTitleColor(tintColor(), kControlStateNormal);
  addSubview(button);
  item->setButton(button);
  return button;
}

void NavigationBar::showTopItem() {
  // Removes both old buttons so each refresh starts from none; a null button is only reset.
  for (auto* button : {&leftButton_, &rightButton_}) {
    if (*button) (*button)->removeFromSuperview();
    button->reset();
  }
  auto top = topItem();
  titleLabel_->setText(top ? top->title() : std::string());
  bool prompt = top && top->prompt();
  promptLabel_->setText(prompt ? *top->prompt() : std::string());
  promptLabel_->setHidden(!prompt);
  if (top) {
    leftButton_ = buttonForItem(top->leftBarButtonItem());
    rightButton_ = buttonForItem(top->rightBarButtonItem());
  }
  setNeedsLayout();
}

void NavigationBar::layoutSubviews() {
  View::layoutSubviews();
  graphics::Rect b = bounds();
  auto top = topItem();
  // When the top item has a prompt, a 30-point strip above the buttons and title pushes them down.
  double strip = top && top->prompt() ? kPromptHeight : 0;
  promptLabel_->setFrame({{0, 0}, {b.size.width, strip}});
  double itemsWidth = 0;
  if (leftButton_) {
    // The button's natural width plus 6 points on each side.
    double w = leftButton_->sizeThatFits({0, 0}).width + 2 * kItemPadding;
    leftButton_->setFrame({{kEdgeMargin, strip}, {w, kHeight}});
    itemsWidth = std::max(itemsWidth, w);
  }
  if (rightButton_) {
    double w = rightButton_->sizeThatFits({0, 0}).width + 2 * kItemPadding;
    rightButton_->setFrame({{b.size.width - kEdgeMargin - w, strip}, {w, kHeight}});
    itemsWidth = std::max(itemsWidth, w);
  }
  // The title stays centred on the bar, clear of the wider item.
  double side = kEdgeMargin + itemsWidth + kItemPadding;
  // Both sides keep clear of the wider button so the title stays centred. Example: width 320, a
  // left button 52 wide and no right one give side 8 + 52 + 6 = 66, so the title sits at x 66 and
  // is 188 wide; the width is clamped at 0 on narrow bars.
  titleLabel_->setFrame({{side, strip}, {std::max(0.0, b.size.width - 2 * side), kHeight}});
}

graphics::Size NavigationBar::sizeThatFits(const graphics::Size& size) const {
  auto top = topItem();
  double height = kHeight + (top && top->prompt() ? kPromptHeight : 0);
  // Keeps the given width when it is positive, else the current width; the height is 44, or 74
  // with a prompt.
  return {size.width > 0 ? size.width : bounds().size.width, height};
}

}  // namespace platform::ui

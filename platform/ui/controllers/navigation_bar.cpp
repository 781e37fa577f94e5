/*
 * Keeps a stack of navigation items and shows the top one. Push and pop build a new list and pass
 * it to setItems, which links each item back to the bar weakly and calls showTopItem;
 * topItemDidChange calls the same when the top item changes. showTopItem drops the views of the
 * previous top item and builds new ones, so the left/right item and view fields belong to the item
 * on top. Every style setter reapplies the colours at once. initWithFrame must run before any
 * setter, since applyStyle writes to the labels it creates.
 */
#include "platform/ui/controllers/navigation_bar.h"

#include <algorithm>

#include "platform/ui/content_views/label.h"
#include "platform/ui/controllers/bar_button_item.h"
#include "platform/ui/controls/button.h"

namespace platform::ui {

namespace {
constexpr double kEdgeMargin = 8;
constexpr double kItemPadding = 4;
constexpr double kTitleGap = 8;
constexpr double kTitleFontSize = 17;
constexpr double kPromptFontSize = 13;
}  // namespace

void NavigationBar::initWithFrame(const graphics::Rect& frame) {
  View::initWithFrame(frame);
  titleLabel_ = View::create<Label>();
  titleLabel_->setFont(graphics::Font::boldSystemFont(kTitleFontSize));
  titleLabel_->setTextAlignment(graphics::TextAlignment::Center);
  titleLabel_->setBackgroundColor(graphics::kClearColor);
  addSubview(titleLabel_);
  promptLabel_ = View::create<Label>();
  promptLabel_->setFont(graphics::Font::systemFont(kPromptFontSize));
  promptLabel_->setTextAlignment(graphics::TextAlignment::Center);
  promptLabel_->setBackgroundColor(graphics::kClearColor);
  promptLabel_->setHidden(true);
  addSubview(promptLabel_);
  applyStyle();
}

// Each style setter reapplies the whole style, so the background, the labels and the bar's own
// buttons change without a relayout.
void NavigationBar::setBarStyle(BarStyle style) {
  barStyle_ = style;
  applyStyle();
}

void NavigationBar::setTranslucent(bool value) {
  translucent_ = value;
  applyStyle();
}

void NavigationBar::setBarTintColor(std::optional<graphics::Color> color) {
  barTint_ = color;
  applyStyle();
}

void NavigationBar::setItemTintColor(std::optional<graphics::Color> color) {
  itemTint_ = color;
  applyStyle();
}

void NavigationBar::setTitleColor(std::optional<graphics::Color> color) {
  titleTint_ = color;
  applyStyle();
}

graphics::Color NavigationBar::itemColor() const {
  if (itemTint_) return *itemTint_;
  // With no explicit tint, the Default style uses the view's tint colour and any other style uses
  // white.
  return barStyle_ == BarStyle::Default ? tintColor() : graphics::kWhiteColor;
}

graphics::Color NavigationBar::textColor() const {
  if (titleTint_) return *titleTint_;
  return barStyle_ == BarStyle::Default ? graphics::kBlackColor : graphics::kWhiteColor;
}

void NavigationBar::applyStyle() {
  graphics::Color bar = barStyle_ == BarStyle::Default ? graphics::makeColor(0.97, 0.97, 0.97)
                                                       : graphics::makeColor(0.1, 0.1, 0.1);
  if (barTint_) bar = *barTint_;
  // Applied after the tint, so a bar tint becomes translucent too: a tint of alpha 1 ends at 0.9.
  if (translucent_) bar.alpha *= 0.9;
  setBackgroundColor(bar);
  titleLabel_->setTextColor(textColor());
  promptLabel_->setTextColor(textColor());
  for (const auto& view : {leftView_, rightView_}) {
    auto button = std::dynamic_pointer_cast<Button>(view);
    // Custom views (which may be buttons too) keep their owner's colours.
    if (!button || (view == leftView_ ? leftItem_ : rightItem_)->customView()) continue;
    BarButtonItem::applyBarTitleColors(*button, itemColor());
  }
}

void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool /*animated*/) {
  // Old items are unlinked before the new list is linked. An item dropped from the stack then
  // stops notifying this bar, and an item in both lists ends up linked again.
  for (auto& item : items_) item->setNavigationBar({});
  items_ = std::move(items);
  std::weak_ptr<NavigationBar> self = std::static_pointer_cast<NavigationBar>(sharedView());
  for (auto& item : items_) item->setNavigationBar(self);
  showTopItem();
}

void NavigationBar::pushNavigationItem(const std::shared_ptr<NavigationItem>& item, bool animated) {
  if (!item) return;
  auto items = items_;
  items.push_back(item);
  setItems(std::move(items), animated);
}

std::shared_ptr<NavigationItem> NavigationBar::popNavigationItem(bool animated) {
  if (items_.empty()) return nullptr;
  auto items = items_;
  auto top = items.back();
  items.pop_back();
  setItems(std::move(items), animated);
  return top;
}

std::shared_ptr<NavigationItem> NavigationBar::topItem() const {
  return items_.empty() ? nullptr : items_.back();
}

std::shared_ptr<NavigationItem> NavigationBar::backItem() const {
  return items_.size() < 2 ? nullptr : items_[items_.size() - 2];
}

void NavigationBar::topItemDidChange() { showTopItem(); }

void NavigationBar::detachItemViews() {
  for (auto* item : {&leftItem_, &rightItem_}) {
    // Buttons the bar made are unhooked from their items. Custom views belong to their owner and
    // are only removed from the bar below.
    if (*item && !(*item)->customView()) (*item)->setButton({});
    item->reset();
  }
  for (auto* view : {&leftView_, &rightView_, &titleView_}) {
    if (*view) (*view)->removeFromSuperview();
    view->reset();
  }
}

std::shared_ptr<View> NavigationBar::viewForItem(const std::shared_ptr<BarButtonItem>& item) {
  if (!item) return nullptr;
  if (item->customView()) {
    addSubview(item->customView());
    return item->customView();
  }
  auto button = item->makeButton();
  addSubview(button);
  return button;
}

void NavigationBar::showTopItem() {
  // The order matters: the old views go first, then the labels and new views are set up, then
  // applyStyle colours the new buttons and the layout runs at once.
  detachItemViews();
  auto top = topItem();
  titleLabel_->setText(top ? top->title() : std::string());
  titleLabel_->setHidden(!top || top->titleView() != nullptr);
  bool hasPrompt = top && top->prompt().has_value();
  promptLabel_->setText(hasPrompt ? *top->prompt() : std::string());
  promptLabel_->setHidden(!hasPrompt);
  if (top) {
    if ((titleView_ = top->titleView())) addSubview(titleView_);
    leftItem_ = top->leftBarButtonItem();
    rightItem_ = top->rightBarButtonItem();
    leftView_ = viewForItem(leftItem_);
    rightView_ = viewForItem(rightItem_);
    // The owner's y is saved here, before layout adds the prompt strip, so repeated layouts do not
    // stack the offset: a custom view at y 7 sits at 37 every time, not 37 and then 67.
    if (leftItem_ && leftItem_->customView()) leftCustomY_ = leftView_->frame().origin.y;
    if (rightItem_ && rightItem_->customView()) rightCustomY_ = rightView_->frame().origin.y;
  }
  applyStyle();
  setNeedsLayout();
  layoutIfNeeded();
}

void NavigationBar::layoutSubviews() {
  View::layoutSubviews();
  graphics::Rect b = bounds();
  auto top = topItem();
  double promptHeight = top && top->prompt() ? kPromptHeight : 0;
  promptLabel_->setFrame({{0, 0}, {b.size.width, promptHeight}});
  graphics::Rect content{{0, promptHeight}, {b.size.width, std::max(0.0, b.size.height - promptHeight)}};

  double leftEdge = kEdgeMargin;
  double rightEdge = b.size.width - kEdgeMargin;
  auto place = [&](const std::shared_ptr<BarButtonItem>& item, const std::shared_ptr<View>& view,
                   double customY, bool left) {
    if (!view) return;
    graphics::Rect f = view->frame();
    if (item->customView()) {
      f.origin.y = customY + promptHeight;
    } else {
      // A button takes the item's width when that is positive, else its natural width plus padding
      // on both sides. For example, 40 points of text give 48, placed at x 8 on the left or at bar
      // width minus 56 on the right.
      double natural = view->sizeThatFits({0, 0}).width + 2 * kItemPadding;
      f.size = {item->width() > 0 ? item->width() : natural, content.size.height};
      f.origin = {left ? kEdgeMargin : b.size.width - kEdgeMargin - f.size.width, content.origin.y};
    }
    view->setFrame(f);
    if (left) leftEdge = std::max(leftEdge, f.origin.x + f.size.width);
    else rightEdge = std::min(rightEdge, f.origin.x);
  };
  place(leftItem_, leftView_, leftCustomY_, true);
  place(rightItem_, rightView_, rightCustomY_, false);

  double midY = content.origin.y + content.size.height / 2;
  // A title view keeps its own size and is centred on the whole bar and on the content's middle,
  // whatever the items cover.
  if (titleView_) {
    graphics::Size s = titleView_->frame().size;
    titleView_->setFrame({{(b.size.width - s.width) / 2, midY - s.height / 2}, s});
    return;
  }
  // Centred on the bar while the items leave room, else between them.
  double side = std::max(leftEdge, b.size.width - rightEdge) + kTitleGap;
  double width = std::max(0.0, b.size.width - 2 * side);
  double natural = titleLabel_->sizeThatFits({0, 0}).width;
  if (natural > width) {
    side = leftEdge + kTitleGap;
    width = std::max(0.0, rightEdge - kTitleGap - side);
  }
  titleLabel_->setFrame({{side, content.origin.y}, {width, content.size.height}});
}

graphics::Size NavigationBar::sizeThatFits(const graphics::Size& size) const {
  auto top = topItem();
  // The height is 44, or 74 when the top item has a prompt. The width is the requested one, or the
  // current width when the request is not positive.
  double height = kHeight + (top && top->prompt() ? kPromptHeight : 0);
  return {size.width > 0 ? size.width : bounds().size.width, height};
}

}  // namespace platform::ui

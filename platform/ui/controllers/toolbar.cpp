/*
 * Lays out a toolbar of bar-button items from left to right. items_ and buttons_ run in parallel,
 * with a null button for each space. setItems rebuilds the buttons, applyStyle colours the bar and
 * every button's title, and layoutSubviews gives fixed widths first, then shares what is left
 * among the flexible spaces.
 */
#include "platform/ui/controllers/toolbar.h"

#include <algorithm>

#include "platform/ui/content_views/label.h"
#include "platform/ui/controls/button.h"

namespace platform::ui {

namespace {
constexpr double kEdgeMargin = 8;
constexpr double kItemGap = 8;
constexpr double kItemPadding = 4;
}  // namespace

void Toolbar::initWithFrame(const graphics::Rect& frame) {
  View::initWithFrame(frame);
  applyStyle();
}

void Toolbar::setBarStyle(BarStyle style) {
  barStyle_ = style;
  applyStyle();
}

void Toolbar::setTranslucent(bool value) {
  translucent_ = value;
  applyStyle();
}

void Toolbar::setItemTintColor(std::optional<graphics::Color> color) {
  itemTint_ = color;
  applyStyle();
}

void Toolbar::setBarTintColor(std::optional<graphics::Color> color) {
  barTint_ = color;
  applyStyle();
}

graphics::Color Toolbar::titleColor() const {
  if (itemTint_) return *itemTint_;
  // An item tint wins; otherwise Default uses the view tint and both black styles use white.
  return barStyle_ == BarStyle::Default ? tintColor() : graphics::kWhiteColor;
}

void Toolbar::applyStyle() {
  // Both Black and BlackTranslucent take the dark colour, since only Default is light.
  graphics::Color bar = barStyle_ == BarStyle::Default ? graphics::makeColor(0.97, 0.97, 0.97)
                                                       : graphics::makeColor(0.1, 0.1, 0.1);
  if (barTint_) bar = *barTint_;
  // Translucent bars let a little of what lies beneath show through.
  if (translucent_) bar.alpha *= 0.9;
  setBackgroundColor(bar);
  for (auto& button : buttons_) {
    if (button) BarButtonItem::applyBarTitleColors(*button, titleColor());
  }
}

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool /*animated*/) {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    // Detaches the old items from their buttons before replacing them; spaces have no button to
    // remove.
    if (buttons_[i]) buttons_[i]->removeFromSuperview();
    items_[i]->setButton({});
  }
  items_ = std::move(items);
  buttons_.clear();
  for (auto& item : items_) {
    if (item->isFlexibleSpace() || item->isFixedSpace()) {
      // Spaces take a null slot so buttons_[i] stays aligned with items_[i].
      buttons_.push_back(nullptr);
      continue;
    }
    auto button = item->makeButton();
    addSubview(button);
    buttons_.push_back(button);
  }
  applyStyle();
  setNeedsLayout();
}

void Toolbar::layoutSubviews() {
  View::layoutSubviews();
  graphics::Rect b = bounds();
  std::vector<double> widths(items_.size(), 0);
  double used = 0;
  int flexible = 0;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const auto& item = items_[i];
    if (item->isFlexibleSpace()) {
      ++flexible;
      continue;
    }
    if (item->isFixedSpace()) {
      widths[i] = item->width();
    } else {
      // A button's natural width is its fitting width plus 4 on each side, so 30 becomes 38; a
      // positive item width overrides this.
      double natural = buttons_[i]->sizeThatFits({0, 0}).width + 2 * kItemPadding;
      widths[i] = item->width() > 0 ? item->width() : natural;
    }
    used += widths[i];
  }
  std::size_t gaps = items_.empty() ? 0 : items_.size() - 1;
  // Flexible spaces get what margins, gaps and fixed widths leave, never less than 0. For example,
  // 320 − 16 − 76 − 16 gives 212 for three items.
  double free = std::max(0.0, b.size.width - 2 * kEdgeMargin - used - gaps * kItemGap);
  double x = kEdgeMargin;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    double w = items_[i]->isFlexibleSpace() ? (flexible > 0 ? free / flexible : 0) : widths[i];
    if (buttons_[i]) buttons_[i]->setFrame({{x, 0}, {w, b.size.height}});
    // A gap follows every item, spaces included.
    x += w + kItemGap;
  }
}

graphics::Size Toolbar::sizeThatFits(const graphics::Size& size) const {
  // Height is always 44; a zero width falls back to the current width.
  return {size.width > 0 ? size.width : bounds().size.width, kHeight};
}

}  // namespace platform::ui

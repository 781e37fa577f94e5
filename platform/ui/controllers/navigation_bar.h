// A bar across the top of a screen showing the top item of a stack of
// navigation items: its title (or title view) centred, its left and right
// bar-button items at the edges, and its prompt, when it has one, in a strip
// above them. The bar is 44 points high, 74 with a prompt (sizeThatFits;
// callers size the bar, it never resizes itself). Titled and image items
// become buttons the bar makes and lays out; custom-view items and title
// views are added as subviews, custom views where their owner framed them
// (offset by the prompt strip), title views centred in the title area.
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/controllers/navigation_item.h"
#include "platform/ui/controllers/toolbar.h"
#include "platform/ui/views/view.h"

namespace platform::ui {

class Button;
class Label;

class NavigationBar : public View {
 public:
  static constexpr double kHeight = 44;
  static constexpr double kPromptHeight = 30;

  void initWithFrame(const graphics::Rect& frame) override;

  BarStyle barStyle() const { return barStyle_; }
  void setBarStyle(BarStyle style);
  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool value);
  std::optional<graphics::Color> barTintColor() const { return barTint_; }
  void setBarTintColor(std::optional<graphics::Color> color);
  // Colour of the item titles; the style's default when unset.
  void setItemTintColor(std::optional<graphics::Color> color);
  // Colour of the title and prompt; the style's default when unset.
  void setTitleColor(std::optional<graphics::Color> color);

  // --- The item stack (the last item is shown) ---
  const std::vector<std::shared_ptr<NavigationItem>>& items() const { return items_; }
  void setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated = false);
  void pushNavigationItem(const std::shared_ptr<NavigationItem>& item, bool animated = false);
  // Removes and returns the top item (null when the stack is empty).
  std::shared_ptr<NavigationItem> popNavigationItem(bool animated = false);
  std::shared_ptr<NavigationItem> topItem() const;
  std::shared_ptr<NavigationItem> backItem() const;

  // The views showing the top item (for layout checks and tests).
  std::shared_ptr<Label> titleLabel() const { return titleLabel_; }
  std::shared_ptr<Label> promptLabel() const { return promptLabel_; }
  // The view showing the left / right item: its button or custom view.
  std::shared_ptr<View> leftItemView() const { return leftView_; }
  std::shared_ptr<View> rightItemView() const { return rightView_; }

  // Called by the top item when one of its values changes.
  void topItemDidChange();

  void layoutSubviews() override;
  graphics::Size sizeThatFits(const graphics::Size& size) const override;

 private:
  void applyStyle();
  void showTopItem();
  std::shared_ptr<View> viewForItem(const std::shared_ptr<BarButtonItem>& item);
  void detachItemViews();
  graphics::Color itemColor() const;
  graphics::Color textColor() const;

  BarStyle barStyle_ = BarStyle::Default;
  bool translucent_ = true;
  std::optional<graphics::Color> barTint_;
  std::optional<graphics::Color> itemTint_;
  std::optional<graphics::Color> titleTint_;
  std::vector<std::shared_ptr<NavigationItem>> items_;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<Label> promptLabel_;
  std::shared_ptr<View> titleView_;
  std::shared_ptr<View> leftView_;
  std::shared_ptr<View> rightView_;
  std::shared_ptr<BarButtonItem> leftItem_;
  std::shared_ptr<BarButtonItem> rightItem_;
  // The y their owner gave the custom views, before the prompt's offset.
  double leftCustomY_ = 0;
  double rightCustomY_ = 0;
};

}  // namespace platform::ui

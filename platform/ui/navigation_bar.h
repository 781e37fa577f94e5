// A bar across the top of a screen showing the top item of a stack of
// navigation items: its title centred, its left and right bar-button items
// at the edges, and its prompt, when it has one, in a strip above them. The
// bar is 44 points high, 74 with a prompt (sizeThatFits; callers size the
// bar, it never resizes itself). Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/navigation_item.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/view.h"

namespace platform::ui {

class Button;
class Label;

class NavigationBar : public View {
 public:
  static constexpr double kHeight = 44;
  static constexpr double kPromptHeight = 30;

  void initWithFrame(const graphics::Rect& frame) override;

  // --- The item stack (the last item is shown) ---
  const std::vector<std::shared_ptr<NavigationItem>>& items() const { return items_; }
  void setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated = false);
  void pushNavigationItem(const std::shared_ptr<NavigationItem>& item, bool animated = false);
  // Removes and returns the top item (null when the stack is empty).
  std::shared_ptr<NavigationItem> popNavigationItem(bool animated = false);
  std::shared_ptr<NavigationItem> topItem() const;

  // The views showing the top item (for layout checks and tests).
  std::shared_ptr<Label> titleLabel() const { return titleLabel_; }
  std::shared_ptr<Label> promptLabel() const { return promptLabel_; }
  // The buttons showing the left / right item (null without one).
  std::shared_ptr<View> leftItemView() const;
  std::shared_ptr<View> rightItemView() const;

  // Called by the top item when one of its values changes.
  void topItemDidChange();

  void layoutSubviews() override;
  graphics::Size sizeThatFits(const graphics::Size& size) const override;

 private:
  std::shared_ptr<Button> buttonForItem(const std::shared_ptr<BarButtonItem>& item);
  void showTopItem();

  std::vector<std::shared_ptr<NavigationItem>> items_;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<Label> promptLabel_;
  std::shared_ptr<Button> leftButton_;
  std::shared_ptr<Button> rightButton_;
};

}  // namespace platform::ui

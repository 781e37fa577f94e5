// A 44-point bar holding bar-button items from left to right: titled and
// image items become buttons, fixed spaces keep their width and flexible
// spaces share what is left. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/controllers/bar_button_item.h"
#include "platform/ui/views/view.h"

namespace platform::ui {

enum class BarStyle { Default = 0, Black = 1, BlackTranslucent = 2 };

class Toolbar : public View {
 public:
  static constexpr double kHeight = 44;

  void initWithFrame(const graphics::Rect& frame) override;

  BarStyle barStyle() const { return barStyle_; }
  void setBarStyle(BarStyle style);
  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool value);
  // Colour of the items' titles; the style's default when unset.
  void setItemTintColor(std::optional<graphics::Color> color);
  std::optional<graphics::Color> barTintColor() const { return barTint_; }
  void setBarTintColor(std::optional<graphics::Color> color);

  const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return items_; }
  void setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);

  void layoutSubviews() override;
  graphics::Size sizeThatFits(const graphics::Size& size) const override;

 private:
  void applyStyle();
  graphics::Color titleColor() const;

  BarStyle barStyle_ = BarStyle::Default;
  bool translucent_ = true;
  std::optional<graphics::Color> itemTint_;
  std::optional<graphics::Color> barTint_;
  std::vector<std::shared_ptr<BarButtonItem>> items_;
  std::vector<std::shared_ptr<Button>> buttons_;  // parallel to items_; null for spaces
};

}  // namespace platform::ui

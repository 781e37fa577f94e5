// An item of a tool bar: a titled or image button, a system item, or a
// flexible or fixed space, with a target and action. Items are not views;
// the tool bar shows each one with a button it makes. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/image.h"
#include "platform/ui/controls/target_action.h"

namespace platform::ui {

class Button;
class View;

enum class BarButtonItemStyle { Plain = 0, Bordered = 1, Done = 2 };
enum class BarButtonSystemItem { Done, Cancel, Edit, Save, Add, FlexibleSpace, FixedSpace };

class BarButtonItem : public virtual base::Object,
                      public std::enable_shared_from_this<BarButtonItem> {
 public:
  using ItemAction = Action<BarButtonItem>;

  static std::shared_ptr<BarButtonItem> itemWithTitle(std::string title, BarButtonItemStyle style,
                                                      std::weak_ptr<base::Object> target,
                                                      ItemAction action);
  static std::shared_ptr<BarButtonItem> itemWithImage(graphics::Image image, BarButtonItemStyle style,
                                                      std::weak_ptr<base::Object> target,
                                                      ItemAction action);
  // An item shown as `view` itself. Navigation bars show it where its owner
  // framed it; it has no button and sends no action of its own.
  static std::shared_ptr<BarButtonItem> itemWithCustomView(std::shared_ptr<View> view);
  // Done and Cancel get the titles "完成" and "取消".
  static std::shared_ptr<BarButtonItem> itemWithSystemItem(BarButtonSystemItem item,
                                                           std::weak_ptr<base::Object> target,
                                                           ItemAction action);

  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  const graphics::Image& image() const { return image_; }
  void setImage(graphics::Image image);
  BarButtonItemStyle style() const { return style_; }
  void setStyle(BarButtonItemStyle style);
  std::optional<BarButtonSystemItem> systemItem() const { return systemItem_; }
  const std::shared_ptr<View>& customView() const { return customView_; }
  bool isFlexibleSpace() const { return systemItem_ == BarButtonSystemItem::FlexibleSpace; }
  bool isFixedSpace() const { return systemItem_ == BarButtonSystemItem::FixedSpace; }
  // Width of a fixed space, or of a button (0: as wide as its content).
  double width() const { return width_; }
  void setWidth(double width);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  long tag() const { return tag_; }
  void setTag(long tag) { tag_ = tag; }
  // Kept weakly.
  std::shared_ptr<base::Object> target() const { return target_.lock(); }
  void setTarget(std::weak_ptr<base::Object> target) { target_ = std::move(target); }
  const ItemAction& action() const { return action_; }
  void setAction(ItemAction action) { action_ = std::move(action); }

  // Sends the action to the target with this item as sender (what a tap
  // on its button does). Returns whether it was sent.
  bool sendAction();

  // A new custom button that shows this item and sends its action on
  // touch-up-inside; the item keeps it (weakly) as its button. For bars.
  std::shared_ptr<Button> makeButton();
  // A bar's title colours on one of its item buttons: `color`, grey when
  // disabled, faded while highlighted.
  static void applyBarTitleColors(Button& button, graphics::Color color);

  // The button showing the item while it is in a bar (null for spaces
  // or when not shown). Used by the bars.
  std::shared_ptr<Button> button() const { return button_.lock(); }
  void setButton(std::weak_ptr<Button> button);

 private:
  void updateButton();

  std::string title_;
  graphics::Image image_;
  BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
  std::optional<BarButtonSystemItem> systemItem_;
  double width_ = 0;
  bool enabled_ = true;
  long tag_ = 0;
  std::weak_ptr<base::Object> target_;
  ItemAction action_;
  std::weak_ptr<Button> button_;
  std::shared_ptr<View> customView_;
};

}  // namespace platform::ui

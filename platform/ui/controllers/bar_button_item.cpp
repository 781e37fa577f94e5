/*
 * Builds bar items through factories that fill in title, image, style, target and action, and
 * mirrors an item's state onto the button a bar shows it with. Each setter that changes what is
 * drawn calls updateButton, which does nothing until setButton or makeButton has linked a button,
 * and which asks that button's bar to lay out again. A tap on a button from makeButton comes back
 * through a weak reference to sendAction. sendAction sends a closure action with no receiver and
 * otherwise needs the target still alive.
 */
#include "platform/ui/controllers/bar_button_item.h"

#include "platform/ui/content_views/label.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/views/view.h"

namespace platform::ui {

std::shared_ptr<BarButtonItem> BarButtonItem::itemWithTitle(std::string title, BarButtonItemStyle style,
                                                            std::weak_ptr<base::Object> target,
                                                            ItemAction action) {
  // Fields are set directly rather than through the setters, because there is no button yet for
  // updateButton to touch.
  auto item = std::make_shared<BarButtonItem>();
  item->title_ = std::move(title);
  item->style_ = style;
  item->target_ = std::move(target);
  item->action_ = std::move(action);
  return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::itemWithImage(graphics::Image image, BarButtonItemStyle style,
                                                            std::weak_ptr<base::Object> target,
                                                            ItemAction action) {
  // Built on itemWithTitle with an empty title, which updateButton turns into no title, so the
  // button shows only the image.
  auto item = itemWithTitle({}, style, std::move(target), std::move(action));
  item->image_ = std::move(image);
  return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::itemWithCustomView(std::shared_ptr<View> view) {
  auto item = std::make_shared<BarButtonItem>();
  item->customView_ = std::move(view);
  return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::itemWithSystemItem(BarButtonSystemItem systemItem,
                                                                 std::weak_ptr<base::Object> target,
                                                                 ItemAction action) {
  auto item = itemWithTitle({}, BarButtonItemStyle::Plain, std::move(target), std::move(action));
  item->systemItem_ = systemItem;
  // Done and Save also switch to the Done style, so updateButton gives them the bold font. Space
  // items keep an empty title; only systemItem_ marks them as spaces.
  switch (systemItem) {
    case BarButtonSystemItem::Done: item->title_ = "完成"; item->style_ = BarButtonItemStyle::Done; break;
    case BarButtonSystemItem::Cancel: item->title_ = "取消"; break;
    case BarButtonSystemItem::Edit: item->title_ = "编辑"; break;
    case BarButtonSystemItem::Save: item->title_ = "存储"; item->style_ = BarButtonItemStyle::Done; break;
    case BarButtonSystemItem::Add: item->title_ = "+"; break;
    case BarButtonSystemItem::FlexibleSpace:
    case BarButtonSystemItem::FixedSpace: break;
  }
  return item;
}

void BarButtonItem::setTitle(std::string title) {
  title_ = std::move(title);
  updateButton();
}

void BarButtonItem::setImage(graphics::Image image) {
  image_ = std::move(image);
  updateButton();
}

void BarButtonItem::setStyle(BarButtonItemStyle style) {
  style_ = style;
  updateButton();
}

// Unlike the other setters, this one does not call updateButton, which does not apply the width.
void BarButtonItem::setWidth(double width) { width_ = width; }

void BarButtonItem::setEnabled(bool enabled) {
  enabled_ = enabled;
  updateButton();
}

void BarButtonItem::setButton(std::weak_ptr<Button> button) {
  button_ = std::move(button);
  // Pushes the current state at once, so a newly linked button matches the item.
  updateButton();
}

void BarButtonItem::updateButton() {
  auto button = button_.lock();
  // The button is held weakly; once nothing else keeps it, updates stop without error.
  if (!button) return;
  // An empty title becomes nullopt, so image-only items show no title.
  button->setTitle(title_.empty() ? std::nullopt : std::optional<std::string>(title_), kControlStateNormal);
  button->setImage(image_, kControlStateNormal);
  button->setEnabled(enabled_);
  // Done style gets the bold 17-point system font; every other style gets the regular one.
  auto font = style_ == BarButtonItemStyle::Done ? graphics::Font::boldSystemFont(17)
                                                 : graphics::Font::systemFont(17);
  button->titleLabel()->setFont(font);
  // A new title or font can change the button's size, so the bar holding it is asked to lay out
  // again.
  if (auto bar = button->superview()) bar->setNeedsLayout();
}

std::shared_ptr<Button> BarButtonItem::makeButton() {
  auto button = Button::buttonWithType(ButtonType::Custom);
  // Captured weakly so the button's action does not keep the item alive; if the item is gone, a
  // tap does nothing. shared_from_this needs the item to be owned by a shared_ptr, as every
  // factory makes it.
  std::weak_ptr<BarButtonItem> weakItem = shared_from_this();
  button->addAction([weakItem](Control&) {
    if (auto it = weakItem.lock()) it->sendAction();
  }, kControlEventTouchUpInside);
  setButton(button);
  return button;
}

void BarButtonItem::applyBarTitleColors(Button& button, graphics::Color color) {
  button.setTitleColor(color, kControlStateNormal);
  // The disabled grey is fixed whatever `color` is; the highlighted colour is `color` at 30%
  // alpha.
  button.setTitleColor(graphics::makeColor(0.56, 0.56, 0.58, 0.8), kControlStateDisabled);
  button.setTitleColor(graphics::withAlpha(color, 0.3), kControlStateHighlighted);
}

bool BarButtonItem::sendAction() {
  if (!enabled_ || action_.empty()) return false;
  // A strong reference keeps the item alive even if its action removes it from its bar.
  auto self = shared_from_this();
  // A closure action ignores the target and is sent with no receiver.
  if (action_.isClosure()) return action_.send(nullptr, *this);
  auto target = target_.lock();
  // The target is held weakly; once it is gone the action is dropped and false is returned.
  if (!target) return false;
  return action_.send(target.get(), *this);
}

}  // namespace platform::ui

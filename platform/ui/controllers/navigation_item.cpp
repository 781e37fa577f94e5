/*
 * Each setter stores its value and calls changed(), which tells the bar only while that bar still
 * exists and shows this item on top. An item lower in the stack changes silently, and its values
 * are read when the bar shows it. itemWithTitle sets the title directly, with no bar to tell.
 */
#include "platform/ui/controllers/navigation_item.h"

#include "platform/ui/controllers/navigation_bar.h"

namespace platform::ui {

std::shared_ptr<NavigationItem> NavigationItem::itemWithTitle(std::string title) {
  auto item = std::make_shared<NavigationItem>();
  item->title_ = std::move(title);
  return item;
}

void NavigationItem::setTitle(std::string title) {
  title_ = std::move(title);
  changed();
}

void NavigationItem::setPrompt(std::optional<std::string> prompt) {
  prompt_ = std::move(prompt);
  changed();
}

void NavigationItem::setTitleView(std::shared_ptr<View> view) {
  titleView_ = std::move(view);
  changed();
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool /*animated*/) {
  left_ = std::move(item);
  changed();
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool /*animated*/) {
  right_ = std::move(item);
  changed();
}

void NavigationItem::changed() {
  auto bar = bar_.lock();
  if (bar && bar->topItem().get() == this) bar->topItemDidChange();
}

}  // namespace platform::ui

// What a navigation bar shows for one level: a title (or a view in its
// place), an optional prompt above it, and a left and a right bar-button
// item. Items are not views; the bar that shows an item builds its views and
// is told when the item changes. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/base/object.h"

namespace platform::ui {

class BarButtonItem;
class NavigationBar;
class View;

class NavigationItem : public virtual base::Object,
                       public std::enable_shared_from_this<NavigationItem> {
 public:
  static std::shared_ptr<NavigationItem> itemWithTitle(std::string title);

  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  // A line of smaller text above the title; the bar grows to make room.
  const std::optional<std::string>& prompt() const { return prompt_; }
  void setPrompt(std::optional<std::string> prompt);
  // Shown centred in place of the title when set.
  std::shared_ptr<View> titleView() const { return titleView_; }
  void setTitleView(std::shared_ptr<View> view);

  std::shared_ptr<BarButtonItem> leftBarButtonItem() const { return left_; }
  void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
  std::shared_ptr<BarButtonItem> rightBarButtonItem() const { return right_; }
  void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);

  // The bar showing this item, if any. Kept weakly; set by the bar.
  std::shared_ptr<NavigationBar> navigationBar() const { return bar_.lock(); }
  void setNavigationBar(std::weak_ptr<NavigationBar> bar) { bar_ = std::move(bar); }

 private:
  void changed();

  std::string title_;
  std::optional<std::string> prompt_;
  std::shared_ptr<View> titleView_;
  std::shared_ptr<BarButtonItem> left_;
  std::shared_ptr<BarButtonItem> right_;
  std::weak_ptr<NavigationBar> bar_;
};

}  // namespace platform::ui

// A controller that shows one of several child controllers at a time and a
// tab bar (49 points high, at the bottom) with one item per child. Tapping
// an item asks the delegate, selects the child and tells the delegate.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"
#include "platform/ui/views/tab_bar_item.h"
#include "platform/ui/views/view.h"
#include "platform/ui/views/view_controller.h"

namespace platform::ui {

class TabBarController;

inline constexpr double kTabBarHeight = 49.0;

// Colour of the icons and titles of items that are not selected.
inline constexpr graphics::Color kUnselectedItemColor{0.57, 0.57, 0.57, 1};

class TabBar;

// One tab as assistive technology sees it: an invisible element over the
// item's slot. The bar draws the items and takes their taps itself, so the
// button draws nothing and lets touches through to the bar.
class TabBarButton : public View {
 public:
  void initWithFrame(const graphics::Rect& frame) override;
  std::size_t index() const { return index_; }
  // The item's accessibility label (else its title), its selection and
  // whether it can be chosen, read from the bar when asked (items change
  // without telling the bar).
  std::string name() const;
  bool isSelected() const;
  bool isEnabled() const;

 private:
  friend class TabBar;
  std::weak_ptr<const TabBar> bar_;
  std::size_t index_ = 0;
};

// The bar: equal slots, one per item, drawn with the item's image (or
// selected image) and title. Icons are templates: their alpha is filled
// with the selected-image tint (the tint colour when unset) for the
// selected item and grey for the others. Reports taps to its controller.
class TabBar : public View {
 public:
  const std::vector<std::shared_ptr<TabBarItem>>& items() const { return items_; }
  void setItems(std::vector<std::shared_ptr<TabBarItem>> items);
  std::shared_ptr<TabBarItem> selectedItem() const;
  void setSelectedIndex(std::optional<std::size_t> index);
  // The view's tint colour marks the selected item's title.
  std::optional<graphics::Color> selectedImageTintColor() const { return selectedImageTint_; }
  void setSelectedImageTintColor(std::optional<graphics::Color> color);
  graphics::Color barTintColor() const { return barTint_; }
  void setBarTintColor(const graphics::Color& color);
  // The slot of item `index` in the bar's coordinates.
  graphics::Rect itemFrame(std::size_t index) const;

  void initWithFrame(const graphics::Rect& frame) override;
  void drawRect(const graphics::Rect& rect, graphics::Context& context) override;
  void touchesEnded(const TouchSet& touches, const Event* event) override;
  void touchesBegan(const TouchSet& touches, const Event* event) override;
  void layoutSubviews() override;
  std::optional<std::size_t> selectedIndex() const { return selected_; }

  void setOwner(std::weak_ptr<TabBarController> owner) { owner_ = std::move(owner); }

 private:
  std::vector<std::shared_ptr<TabBarItem>> items_;
  std::optional<std::size_t> selected_;
  std::optional<graphics::Color> selectedImageTint_;
  graphics::Color barTint_ = graphics::whiteColor(0.97);
  std::weak_ptr<TabBarController> owner_;
  std::vector<std::shared_ptr<TabBarButton>> buttons_;

  // One button per item, over its slot.
  void placeButtons();
};

class TabBarControllerDelegate {
 public:
  virtual ~TabBarControllerDelegate() = default;
  virtual bool tabBarControllerShouldSelectViewController(TabBarController& /*controller*/,
                                                          ViewController& /*child*/) {
    return true;
  }
  virtual void tabBarControllerDidSelectViewController(TabBarController& /*controller*/,
                                                       ViewController& /*child*/) {}
};

class TabBarController : public ViewController {
 public:
  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const {
    return childViewControllers();
  }
  // Replaces the children; selects the first (index 0) when there are any.
  void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers);
  std::size_t selectedIndex() const { return selectedIndex_; }
  // Selection by code: no delegate calls; an index out of range is ignored.
  void setSelectedIndex(std::size_t index);
  std::shared_ptr<ViewController> selectedViewController() const;
  void setSelectedViewController(const std::shared_ptr<ViewController>& controller);
  std::shared_ptr<TabBar> tabBar();
  TabBarControllerDelegate* delegate() const;
  void setDelegate(std::weak_ptr<TabBarControllerDelegate> delegate);

  // A tap on item `index` of the bar (delegate asked, then told).
  void tabBarDidSelectIndex(std::size_t index);

  void loadView() override;
  std::vector<std::shared_ptr<ViewController>> childrenForAppearanceForwarding() const override;

 private:
  std::shared_ptr<TabBarController> asTabBarController() override {
    return std::static_pointer_cast<TabBarController>(sharedController());
  }
  void showSelectedChild();
  // Swaps the selected child `old` for `next` with `swap`, keeping the
  // children's appearance calls in step with this controller's own, even
  // while it slides in or out.
  void exchangeSelectedChild(const std::shared_ptr<ViewController>& old, const std::shared_ptr<ViewController>& next,
                             const std::function<void()>& swap);

  std::size_t selectedIndex_ = 0;
  std::shared_ptr<TabBar> tabBar_;
  std::shared_ptr<View> container_;
  std::weak_ptr<TabBarControllerDelegate> delegate_;
};

}  // namespace platform::ui

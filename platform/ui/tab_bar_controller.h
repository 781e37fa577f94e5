// A controller that shows one of several child controllers at a time and a
// tab bar (49 points high, at the bottom) with one item per child. Tapping
// an item asks the delegate, selects the child and tells the delegate.
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

namespace platform::ui {

class TabBarController;

inline constexpr double kTabBarHeight = 49.0;

// Title, images and insets of one tab.
class TabBarItem {
 public:
  TabBarItem() = default;
  TabBarItem(std::string title, graphics::Image image, graphics::Image selectedImage = {})
      : title_(std::move(title)), image_(std::move(image)), selectedImage_(std::move(selectedImage)) {}

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  const graphics::Image& image() const { return image_; }
  void setImage(graphics::Image image) { image_ = std::move(image); }
  // Shown while selected; the image when null.
  const graphics::Image& selectedImage() const { return selectedImage_; }
  void setSelectedImage(graphics::Image image) { selectedImage_ = std::move(image); }
  // Moves the image inside its slot (top 5, bottom -5 shifts it down 5).
  const graphics::EdgeInsets& imageInsets() const { return imageInsets_; }
  void setImageInsets(const graphics::EdgeInsets& insets) { imageInsets_ = insets; }
  long tag() const { return tag_; }
  void setTag(long tag) { tag_ = tag; }
  const std::string& badgeValue() const { return badgeValue_; }
  void setBadgeValue(std::string value) { badgeValue_ = std::move(value); }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }

 private:
  std::string title_;
  graphics::Image image_;
  graphics::Image selectedImage_;
  graphics::EdgeInsets imageInsets_;
  long tag_ = 0;
  std::string badgeValue_;
  bool enabled_ = true;
};

// Colour of the icons and titles of items that are not selected.
inline constexpr graphics::Color kUnselectedItemColor{0.57, 0.57, 0.57, 1};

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

  void setOwner(std::weak_ptr<TabBarController> owner) { owner_ = std::move(owner); }

 private:
  std::vector<std::shared_ptr<TabBarItem>> items_;
  std::optional<std::size_t> selected_;
  std::optional<graphics::Color> selectedImageTint_;
  graphics::Color barTint_ = graphics::whiteColor(0.97);
  std::weak_ptr<TabBarController> owner_;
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
  void showSelectedChild();

  std::size_t selectedIndex_ = 0;
  std::shared_ptr<TabBar> tabBar_;
  std::shared_ptr<View> container_;
  std::weak_ptr<TabBarControllerDelegate> delegate_;
};

}  // namespace platform::ui

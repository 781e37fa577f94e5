// The title, images and insets of one tab: every view controller has one,
// which a tab bar controller shows for it. Main thread only.
#pragma once

#include <string>

#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"

namespace platform::ui {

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
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  // What assistive technology calls the tab (an icon-only tab has no title).
  const std::string& accessibilityLabel() const { return accessibilityLabel_; }
  void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }

 private:
  std::string title_;
  graphics::Image image_;
  graphics::Image selectedImage_;
  graphics::EdgeInsets imageInsets_;
  long tag_ = 0;
  bool enabled_ = true;
  std::string accessibilityLabel_;
};

}  // namespace platform::ui

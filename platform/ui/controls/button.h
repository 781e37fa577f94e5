// Buttons: a control showing a title, an image and a background image chosen
// per state (normal, highlighted, selected, disabled), highlighted while a
// finger is down inside it. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/image.h"
#include "platform/ui/controls/control.h"

namespace platform::ui {

class ImageView;
class Label;

enum class ButtonType {
  Custom,  // nothing drawn but what the caller sets; white titles
  System,  // tinted titles that dim while highlighted
};

class Button : public Control {
 public:
  // A new button of `type` with an empty frame.
  static std::shared_ptr<Button> buttonWithType(ButtonType type);

  void initWithFrame(const graphics::Rect& frame) override;

  ButtonType buttonType() const { return type_; }
  // Only meaningful before the button is shown; buttonWithType sets it.
  void setButtonType(ButtonType type);

  // Per-state values. A state without its own value uses the normal one.
  void setTitle(std::optional<std::string> title, ControlState state);
  std::optional<std::string> titleForState(ControlState state) const;
  void setTitleColor(std::optional<graphics::Color> color, ControlState state);
  std::optional<graphics::Color> titleColorForState(ControlState state) const;
  void setTitleShadowColor(std::optional<graphics::Color> color, ControlState state);
  std::optional<graphics::Color> titleShadowColorForState(ControlState state) const;
  void setImage(graphics::Image image, ControlState state);
  graphics::Image imageForState(ControlState state) const;
  void setBackgroundImage(graphics::Image image, ControlState state);
  graphics::Image backgroundImageForState(ControlState state) const;

  // The values for the current state.
  std::string currentTitle() const;
  graphics::Color currentTitleColor() const;
  graphics::Image currentImage() const;
  graphics::Image currentBackgroundImage() const;

  // The label showing the title (font, line break, alignment are set on
  // it) and the view showing the image (content mode).
  std::shared_ptr<Label> titleLabel();
  std::shared_ptr<ImageView> imageView();

  graphics::EdgeInsets contentEdgeInsets() const { return contentInsets_; }
  void setContentEdgeInsets(const graphics::EdgeInsets& insets);
  graphics::EdgeInsets titleEdgeInsets() const { return titleInsets_; }
  void setTitleEdgeInsets(const graphics::EdgeInsets& insets);
  graphics::EdgeInsets imageEdgeInsets() const { return imageInsets_; }
  void setImageEdgeInsets(const graphics::EdgeInsets& insets);

  // Darken the image while highlighted / lighten it while disabled.
  bool adjustsImageWhenHighlighted() const { return adjustsImageWhenHighlighted_; }
  void setAdjustsImageWhenHighlighted(bool value) { adjustsImageWhenHighlighted_ = value; }
  bool adjustsImageWhenDisabled() const { return adjustsImageWhenDisabled_; }
  void setAdjustsImageWhenDisabled(bool value) { adjustsImageWhenDisabled_ = value; }

  // Layout hooks: the background fills the bounds; the content rect is the
  // bounds less contentEdgeInsets; image and title sit side by side within
  // it (image first), aligned by the content alignments, each moved by its
  // own insets.
  virtual graphics::Rect backgroundRectForBounds(const graphics::Rect& bounds) const;
  virtual graphics::Rect contentRectForBounds(const graphics::Rect& bounds) const;
  virtual graphics::Rect titleRectForContentRect(const graphics::Rect& contentRect) const;
  virtual graphics::Rect imageRectForContentRect(const graphics::Rect& contentRect) const;

  void layoutSubviews() override;
  graphics::Size sizeThatFits(const graphics::Size& size) const override;
  void tintColorDidChange() override;

 protected:
  void stateDidChange() override;

 private:
  template <class T>
  static const T* lookup(const std::map<ControlState, T>& values, ControlState state);
  void updateAppearance();
  graphics::Size titleSize() const;
  graphics::Size imageSize() const;

  ButtonType type_ = ButtonType::Custom;
  std::map<ControlState, std::string> titles_;
  std::map<ControlState, graphics::Color> titleColors_;
  std::map<ControlState, graphics::Color> titleShadowColors_;
  std::map<ControlState, graphics::Image> images_;
  std::map<ControlState, graphics::Image> backgroundImages_;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<ImageView> imageView_;
  std::shared_ptr<ImageView> backgroundView_;
  graphics::EdgeInsets contentInsets_;
  graphics::EdgeInsets titleInsets_;
  graphics::EdgeInsets imageInsets_;
  bool adjustsImageWhenHighlighted_ = true;
  bool adjustsImageWhenDisabled_ = true;
};

}  // namespace platform::ui

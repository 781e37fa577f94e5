#pragma once

// The callout's bubble backgrounds. DZCalloutBackgroundView is the contract
// (arrow tip, highlight, the mask that clips the callout's content to the
// bubble) and owns the arrow artwork, kept in the program as Base64 PNG
// text. DZCalloutMaskedBackgroundView draws the white rounded bubble with
// its bordered arrow from views. Main thread.

#include <memory>
#include <optional>
#include <string>

#include "platform/base/value.h"
#include "platform/graphics/image.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/layers/layer.h"
#include "platform/ui/views/view.h"

namespace courier::map {

inline constexpr double kDZCalloutArrowHeight = 13;

class DZCalloutBackgroundView : public platform::ui::View {
 public:
  platform::graphics::Point arrowPoint() const { return arrowPoint_; }
  virtual void setArrowPoint(platform::graphics::Point point) { arrowPoint_ = point; }
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
  // The layer clipping the callout's content to the bubble; null here.
  virtual std::shared_ptr<platform::ui::Layer> contentMask() { return nullptr; }

  // The Base64 text of the embedded images, by name; null for an unknown name.
  static const char* embeddedImageText(const std::string& name);
  // On screens of scale above 1 the "$2x" image at scale 2, else the plain
  // one at the screen's scale; null (logged) when there is no such image.
  static platform::graphics::Image embeddedImageNamed(const std::string& name, double screenScale);
  // Standard Base64, skipping every character outside the alphabet ("="
  // and line breaks included); nullopt for an empty result.
  static std::optional<platform::base::Bytes> dataWithBase64EncodedString(const std::string& text);

 private:
  platform::graphics::Point arrowPoint_;
  bool highlighted_ = false;
};

class DZCalloutMaskedBackgroundView : public DZCalloutBackgroundView {
 public:
  void initWithFrame(const platform::graphics::Rect& frame) override;
  void setArrowPoint(platform::graphics::Point point) override;
  void setHighlighted(bool highlighted) override;
  void layoutSubviews() override;
  std::shared_ptr<platform::ui::Layer> contentMask() override;

  // `image` filled with `color` where the image is opaque.
  static platform::graphics::Image imageWithColor(const platform::graphics::Image& image,
                                                  const platform::graphics::Color& color, double screenScale);
  // The three shared arrow images: plain, white, light grey.
  static const platform::graphics::Image& plainArrow();
  static const platform::graphics::Image& whiteArrow();
  static const platform::graphics::Image& greyArrow();

  const std::shared_ptr<platform::ui::View>& containerView() const { return containerView_; }
  const std::shared_ptr<platform::ui::View>& arrowView() const { return arrowView_; }
  const std::shared_ptr<platform::ui::ImageView>& arrowImageView() const { return arrowImageView_; }
  const std::shared_ptr<platform::ui::ImageView>& arrowHighlightedImageView() const {
    return arrowHighlightedImageView_;
  }

 private:
  std::shared_ptr<platform::ui::View> containerView_;
  std::shared_ptr<platform::ui::View> containerBorderView_;
  std::shared_ptr<platform::ui::View> arrowView_;
  std::shared_ptr<platform::ui::ImageView> arrowImageView_;
  std::shared_ptr<platform::ui::ImageView> arrowHighlightedImageView_;
  std::shared_ptr<platform::ui::ImageView> arrowBorderView_;
};

}  // namespace courier::map

// RVTextField: the single-line input of the login and password screens, with
// an optional icon at its left and fixed text insets (15 points each side, or
// the icon's right edge on the left). Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/content_views/image_view.h"
#include "platform/ui/controls/text_field.h"

namespace courier::app {

class RVTextField : public platform::ui::TextField {
 public:
  // initWithFrame:withFlag: a field with an icon when `flag` names one
  // (neither absent nor "").
  static std::shared_ptr<RVTextField> withFrame(const platform::graphics::Rect& frame,
                                                std::optional<std::string> flag);
  explicit RVTextField(std::optional<std::string> flag = std::nullopt) : flag_(std::move(flag)) {}
  void initWithFrame(const platform::graphics::Rect& frame) override;

  const std::shared_ptr<platform::ui::ImageView>& imageFlag() const { return imageFlag_; }
  float xOffset() const { return xOffset_; }

  platform::graphics::Rect textRectForBounds(const platform::graphics::Rect& bounds) const override;
  platform::graphics::Rect editingRectForBounds(const platform::graphics::Rect& bounds) const override;
  platform::graphics::Rect placeholderRectForBounds(const platform::graphics::Rect& bounds) const override;
  void drawPlaceholderInRect(const platform::graphics::Rect& rect, platform::graphics::Context& context) override;

 private:
  std::optional<std::string> flag_;
  std::shared_ptr<platform::ui::ImageView> imageFlag_;
  float xOffset_ = 15;
};

}  // namespace courier::app

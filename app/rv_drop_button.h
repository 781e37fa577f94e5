// RVDropButton: a title with a small arrow that toggles between closed and
// open on each tap inside it (widened 5 points to the left and 10 upward)
// and reports the tap to a target (held strongly) or, when none, to a block.
// Always 30 points high. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/base/selector.h"
#include "platform/graphics/image.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/views/view.h"

namespace courier::app {

class RVDropButton : public platform::ui::View {
 public:
  using DropdownSelector = platform::base::Selector<void(RVDropButton&)>;
  using DropdownBlock = std::function<void(RVDropButton&)>;

  static constexpr double kHeight = 30;

  // initWithFrame:checked: closed or open by `checked`.
  static std::shared_ptr<RVDropButton> withFrame(const platform::graphics::Rect& frame, bool checked);
  explicit RVDropButton(bool checked = false) : dropdown_(checked) {}
  void initWithFrame(const platform::graphics::Rect& frame) override;

  void setText(const std::string& text);
  bool dropdown() const { return dropdown_; }
  // Sets the state without reporting.
  void setDropdown(bool dropdown);
  void setDropdownTarget(std::shared_ptr<platform::base::Object> target, DropdownSelector selector);
  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  const std::shared_ptr<platform::ui::Label>& textLabel() const { return textLabel_; }
  void setTextLabel(std::shared_ptr<platform::ui::Label> label) { textLabel_ = std::move(label); }
  const DropdownBlock& dropdownBlock() const { return dropdownBlock_; }
  void setDropdownBlock(DropdownBlock block) { dropdownBlock_ = std::move(block); }
  const std::shared_ptr<platform::ui::ImageView>& dropImageView() const { return dropImageView_; }

  // Always the "hSelect_off" image, whatever the state.
  static platform::graphics::Image dropdownImageForChecked(bool checked);
  void updateDropdownImage();

  bool canBecomeFirstResponder() const override { return true; }
  void touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event* event) override;
  void touchesCancelled(const platform::ui::TouchSet& touches, const platform::ui::Event* event) override;
  void touchesEnded(const platform::ui::TouchSet& touches, const platform::ui::Event* event) override;

 private:
  bool dropdown_ = false;
  bool enabled_ = true;
  std::shared_ptr<platform::ui::ImageView> dropImageView_;
  std::shared_ptr<platform::ui::Label> textLabel_;
  DropdownSelector dropdownSelector_;
  std::shared_ptr<platform::base::Object> delegate_;
  DropdownBlock dropdownBlock_;
};

}  // namespace courier::app

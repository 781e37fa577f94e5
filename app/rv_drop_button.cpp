/*
 * Builds and drives a tappable title-plus-arrow control. initWithFrame forces the height to
 * kHeight and creates the label and the arrow image, and setText centres the two as a pair. Touch
 * handling dims the view while it is pressed. When a touch ends inside a widened frame, it flips
 * dropdown_, turns the arrow and then reports. A target with a selector is used ahead of the
 * block, and only one of them is called per tap. setDropdown changes the state without reporting.
 */
#include "app/rv_drop_button.h"

#include <numbers>

#include "app/rv_global_config.h"
#include "platform/base/strings.h"
#include "platform/graphics/font.h"
#include "platform/ui/views/touch.h"

namespace courier::app {

namespace g = platform::graphics;
namespace ui = platform::ui;

std::shared_ptr<RVDropButton> RVDropButton::withFrame(const g::Rect& frame, bool checked) {
  return View::create<RVDropButton>(frame, checked);
}

void RVDropButton::initWithFrame(const g::Rect& frame) {
  // Only the height is overridden; the origin and width come from the caller.
  View::initWithFrame({frame.origin, {frame.size.width, kHeight}});
  dropdownSelector_ = {};
  dropdownBlock_ = {};
  delegate_.reset();
  setEnabled(true);
  setUserInteractionEnabled(true);
  setBackgroundColor(g::kClearColor);

  textLabel_ = View::create<ui::Label>({{18, 7}, {frame.size.width - 16, 30}});
  textLabel_->setTextAlignment(g::TextAlignment::Left);
  textLabel_->setBackgroundColor(g::kClearColor);
  textLabel_->setFont(g::Font::systemFont(19));
  textLabel_->setTextColor(g::kWhiteColor);
  addSubview(textLabel_);

  // The arrow's top sits 8 points above the label's vertical middle. Its x is left at 0 until
  // setText places it.
  dropImageView_ = View::create<ui::ImageView>({{0, g::midY(textLabel_->frame()) - 8}, {15, 9}});
  dropImageView_->setImage(dropdownImageForChecked(dropdown_));
  addSubview(dropImageView_);
  setEnabled(true);
}

g::Image RVDropButton::dropdownImageForChecked(bool /*checked*/) {
  return g::Image::named(platform::base::formatString("hSelect_%@", "off"));
}

void RVDropButton::setText(const std::string& text) {
  textLabel_->setText(text);
  setAccessibilityLabel(text);
  const double textWidth = RVGlobalConfig::widthForStringWithDefault(text, 19);
  g::Rect label = textLabel_->frame();
  g::Rect arrow = dropImageView_->frame();
  // Label and arrow are centred together. For a 200-point button, text 100 points wide and the
  // 15-point arrow, the label starts at (200 - 115) / 2 = 42.5 and the arrow at 142.5.
  label.origin.x = (bounds().size.width - (textWidth + arrow.size.width)) * 0.5;
  label.size.width = textWidth;
  textLabel_->setFrame(label);
  arrow.origin.x = g::maxX(label);
  dropImageView_->setFrame(arrow);
}

void RVDropButton::setDropdown(bool dropdown) {
  dropdown_ = dropdown;
  updateDropdownImage();
}

void RVDropButton::updateDropdownImage() {
  dropImageView_->setImage(dropdownImageForChecked(dropdown_));
  // A rotation of pi turns the arrow upside down for the open state; 2 pi is a full turn and looks
  // the same as no rotation.
  dropImageView_->setTransform(g::makeRotation(dropdown_ ? std::numbers::pi : 2 * std::numbers::pi));
}

void RVDropButton::setDropdownTarget(std::shared_ptr<platform::base::Object> target, DropdownSelector selector) {
  delegate_ = std::move(target);
  dropdownSelector_ = std::move(selector);
}

void RVDropButton::setEnabled(bool enabled) {
  enabled_ = enabled;
  // Read and pressed as one button named by its title.
  setIsAccessibilityElement(true);
  setAccessibilityTraits(ui::kAccessibilityTraitButton | (enabled ? ui::kAccessibilityTraitNone : ui::kAccessibilityTraitNotEnabled));
  // setEnabled also runs from initWithFrame before the label and arrow are created, hence the null
  // checks.
  if (textLabel_) textLabel_->setEnabled(enabled);
  if (dropImageView_) dropImageView_->setAlpha(enabled ? 1.0 : 0.6);
}

void RVDropButton::touchesBegan(const ui::TouchSet& touches, const ui::Event* event) {
  // While the button is disabled, touches stop here and the base class sees none of them.
  if (!enabled_) return;
  setAlpha(0.8);
  View::touchesBegan(touches, event);
}

void RVDropButton::touchesCancelled(const ui::TouchSet& touches, const ui::Event* event) {
  if (!enabled_) return;
  setAlpha(1.0);
  View::touchesCancelled(touches, event);
}

void RVDropButton::touchesEnded(const ui::TouchSet& touches, const ui::Event* event) {
  if (!enabled_) return;
  setAlpha(1.0);
  auto parent = superview();
  if (parent && !touches.empty()) {
    // Only the first touch is tested. It is taken in the superview's coordinates so that it
    // compares with frame().
    const g::Point p = (*touches.begin())->locationInView(parent.get());
    const g::Rect f = frame();
    // The hit area grows 5 points to the left and 10 upward only. Each size grows by exactly its
    // origin shift, so the right and bottom edges stay where they were.
    const g::Rect widened{{f.origin.x - 5, f.origin.y - 10}, {f.size.width + 5, f.size.height + 10}};
    if (g::contains(widened, p)) {
      dropdown_ = !dropdown_;
      updateDropdownImage();
      if (delegate_ && !dropdownSelector_.empty()) {
        dropdownSelector_.performIfResponds(delegate_.get(), *this);
      } else if (dropdownBlock_) {
        // The block is copied before the call, so it stays alive even if the callback replaces
        // dropdownBlock_.
        DropdownBlock block = dropdownBlock_;
        block(*this);
      }
    }
  }
  View::touchesEnded(touches, event);
}

}  // namespace courier::app

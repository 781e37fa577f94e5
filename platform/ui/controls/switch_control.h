// An on/off switch (51 x 31). A tap flips it and sends ValueChanged;
// setOn by code sends nothing. Main thread only.
#pragma once

#include <optional>

#include "platform/ui/controls/control.h"

namespace platform::ui {

class Switch : public Control {
 public:
  static constexpr graphics::Size kSize{51, 31};

  // The frame's size is always kSize.
  void initWithFrame(const graphics::Rect& frame) override;

  bool isOn() const { return on_; }
  void setOn(bool on) { setOn(on, false); }
  // Animated: the knob slides over 0.25 s (the value changes at once).
  void setOn(bool on, bool animated);
  graphics::Color onTintColor() const { return onTint_; }
  void setOnTintColor(graphics::Color color);
  // Where the knob is drawn, 0 (off) to 1 (on); follows the slide.
  double knobPosition() const;

  graphics::Size sizeThatFits(const graphics::Size& /*size*/) const override { return kSize; }
  void drawRect(const graphics::Rect& rect, graphics::Context& context) override;
  void endTrackingWithTouch(const Touch* touch, const Event* event) override;

 private:
  bool on_ = false;
  graphics::Color onTint_{76 / 255.0, 217 / 255.0, 100 / 255.0, 1};
  double slideStart_ = -1;
};

}  // namespace platform::ui

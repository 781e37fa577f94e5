// A read-only text view: one or more lines in a font and colour, aligned,
// wrapped or truncated, with an optional shadow. Labels take no touches by
// default. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/graphics/font.h"
#include "platform/graphics/text.h"
#include "platform/ui/views/view.h"

namespace platform::ui {

// Grey used for the text of a disabled label.
inline constexpr graphics::Color kDisabledTextColor{0.56, 0.56, 0.58, 1.0};

class Label : public View {
 public:
  void initWithFrame(const graphics::Rect& frame) override;

  const std::string& text() const { return text_; }
  void setText(std::string text);
  // The system font of 17 points by default.
  const graphics::Font& font() const { return font_; }
  void setFont(const graphics::Font& font);
  // Black by default.
  graphics::Color textColor() const { return textColor_; }
  void setTextColor(graphics::Color color);
  // Used while highlighted (table cells highlight their labels); unset
  // keeps textColor.
  std::optional<graphics::Color> highlightedTextColor() const { return highlightedTextColor_; }
  void setHighlightedTextColor(std::optional<graphics::Color> color);
  graphics::TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(graphics::TextAlignment alignment);
  // Tail truncation by default.
  graphics::LineBreakMode lineBreakMode() const { return lineBreakMode_; }
  void setLineBreakMode(graphics::LineBreakMode mode);
  // 1 by default; 0 means as many as the height allows.
  int numberOfLines() const { return numberOfLines_; }
  void setNumberOfLines(int lines);
  // Clear (the default) draws no shadow.
  graphics::Color shadowColor() const { return shadowColor_; }
  void setShadowColor(graphics::Color color);
  // (0, -1) by default: one point above.
  graphics::Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(graphics::Size offset);
  // A disabled label draws its text dimmed.
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted);

  // Where the text goes inside `bounds` for at most `numberOfLines` lines:
  // the text's measured size, vertically centred.
  virtual graphics::Rect textRectForBounds(const graphics::Rect& bounds, int numberOfLines) const;
  // Draws the text in `rect` (subclasses may inset the rect and call this).
  virtual void drawTextInRect(const graphics::Rect& rect, graphics::Context& context);
  // The lines the text is drawn in within the bounds (UTF-16 offsets).
  std::vector<graphics::TextLine> textLines() const;

  // The text's size when laid out within `size` (a zero width means no
  // limit), honouring numberOfLines.
  graphics::Size sizeThatFits(const graphics::Size& size) const override;
  void drawRect(const graphics::Rect& rect, graphics::Context& context) override;
  // Text taller than the frame overflows it evenly above and below, whole,
  // as a view that does not clip: its picture reaches beyond the bounds.
  bool displayLayer(Layer& layer) override;

  graphics::TextStyle textStyle() const;

 private:
  std::string text_;
  graphics::Font font_ = graphics::Font::systemFont(17);
  graphics::Color textColor_ = graphics::kBlackColor;
  std::optional<graphics::Color> highlightedTextColor_;
  graphics::TextAlignment alignment_ = graphics::TextAlignment::Left;
  graphics::LineBreakMode lineBreakMode_ = graphics::LineBreakMode::TruncateTail;
  int numberOfLines_ = 1;
  graphics::Color shadowColor_ = graphics::kClearColor;
  graphics::Size shadowOffset_{0, -1};
  bool enabled_ = true;
  bool highlighted_ = false;
};

}  // namespace platform::ui

// A row of dots, one per page, the current one highlighted. A tap on the
// left or right half moves one page back or on and sends ValueChanged.
// Main thread only.
#pragma once

#include <optional>

#include "platform/ui/controls/control.h"

namespace platform::ui {

class PageControl : public Control {
 public:
  void initWithFrame(const graphics::Rect& frame) override;

  long numberOfPages() const { return pages_; }
  void setNumberOfPages(long pages);
  // Kept within 0 .. numberOfPages - 1.
  long currentPage() const { return current_; }
  void setCurrentPage(long page);
  bool hidesForSinglePage() const { return hidesForSinglePage_; }
  void setHidesForSinglePage(bool value);
  graphics::Color pageIndicatorTintColor() const { return dotColor_; }
  void setPageIndicatorTintColor(graphics::Color color);
  graphics::Color currentPageIndicatorTintColor() const { return currentDotColor_; }
  void setCurrentPageIndicatorTintColor(graphics::Color color);

  // Width of the dots for `pageCount` pages (and the control's height).
  graphics::Size sizeForNumberOfPages(long pageCount) const;
  graphics::Size sizeThatFits(const graphics::Size& size) const override;
  void drawRect(const graphics::Rect& rect, graphics::Context& context) override;
  void endTrackingWithTouch(const Touch* touch, const Event* event) override;

 private:
  void updateVisibility();
  long pages_ = 0;
  long current_ = 0;
  bool hidesForSinglePage_ = false;
  graphics::Color dotColor_{1, 1, 1, 0.2};
  graphics::Color currentDotColor_ = graphics::kWhiteColor;
};

}  // namespace platform::ui

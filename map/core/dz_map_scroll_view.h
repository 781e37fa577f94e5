#pragma once

// DZMapScrollView: the map's zooming scroll view. Its map-scroll delegate (the
// map view) corrects every content offset and content size before they take
// effect, and may refuse pinch zooming. Main thread only.

#include <memory>

#include "platform/ui/content_views/scroll_view.h"

namespace courier::map {

class DZMapScrollView;

class DZMapScrollViewDelegate {
 public:
  virtual ~DZMapScrollViewDelegate() = default;
  virtual void scrollViewCorrectedContentOffset(DZMapScrollView& scrollView, platform::graphics::Point* offset) = 0;
  virtual void scrollViewCorrectedContentSize(DZMapScrollView& scrollView, platform::graphics::Size* size) = 0;
  // Whether a pinch may begin; a delegate that does not answer allows it.
  virtual bool answersShouldZoom() const { return false; }
  virtual bool shouldZoomForScrollView(DZMapScrollView& /*scrollView*/) { return true; }
};

class DZMapScrollView : public platform::ui::ScrollView {
 public:
  DZMapScrollViewDelegate* mapScrollViewDelegate() const { return delegate_.lock().get(); }
  void setMapScrollViewDelegate(std::weak_ptr<DZMapScrollViewDelegate> delegate) { delegate_ = std::move(delegate); }

  void setContentOffset(platform::graphics::Point offset) override;
  void setContentOffset(platform::graphics::Point offset, bool animated) override;
  // A corrected width scales the zoom scale by the same ratio.
  void setContentSize(platform::graphics::Size size) override;
  bool gestureRecognizerShouldBegin(platform::ui::GestureRecognizer& recognizer) override;

 private:
  std::weak_ptr<DZMapScrollViewDelegate> delegate_;
};

}  // namespace courier::map

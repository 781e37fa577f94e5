// RVGuideController: full-screen guide pages swiped horizontally. On the last
// page an enter button fades in; tapping it, or swiping left past the last
// page, runs didSelectedEnter (the owner removes the guide). The hidden page
// control's alpha doubles as the enter button's state. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/content_views/scroll_view.h"
#include "platform/ui/views/view_controller.h"

namespace platform::ui {
// Only the platform views named here are used by pointer or reference in this header.
class Button;
class ImageView;
class PageControl;
}  // namespace platform::ui

namespace courier::app {

// Serves as its own paging scroll view's delegate, so its scroll callbacks drive the backgrounds,
// page control and enter button.
class RVGuideController : public platform::ui::ViewController, public platform::ui::ScrollViewDelegate {
 public:
  // Must be called before the view loads. A given button keeps its own size in frameOfEnterButton.
  void initWithCoverImageNames(std::vector<std::string> coverNames, std::vector<std::string> backgroundNames,
                               std::shared_ptr<platform::ui::Button> button = nullptr);

  void viewDidLoad() override;
  void addBackgroundViews();
  void reloadPages();
  const std::vector<std::shared_ptr<platform::ui::ImageView>>& scrollViewPages();
  platform::graphics::Size contentSizeOfScrollView();
  platform::graphics::Rect frameOfPageControl();
  platform::graphics::Rect frameOfEnterButton();
  // Counts cover names, not built page views.
  long numberOfPagesInPagingScrollView() const { return static_cast<long>(coverImageNames_.size()); }
  bool hasNext(const platform::ui::PageControl& pageControl) const;
  bool isLast(const platform::ui::PageControl& pageControl) const;
  void pagingScrollViewDidChangePages();
  void enter();

  void scrollViewDidScroll(platform::ui::ScrollView& scrollView) override;
  void scrollViewWillBeginDecelerating(platform::ui::ScrollView& scrollView) override;

  // The callback enter() runs. While it is empty, enter does nothing.
  void setDidSelectedEnter(std::function<void()> block) { didSelectedEnter_ = std::move(block); }
  const std::vector<std::string>& coverImageNames() const { return coverImageNames_; }
  const std::shared_ptr<platform::ui::ScrollView>& pagingScrollView() const { return pagingScrollView_; }
  const std::shared_ptr<platform::ui::Button>& enterButton() const { return enterButton_; }
  const std::shared_ptr<platform::ui::PageControl>& pageControl() const { return pageControl_; }
  const std::vector<std::shared_ptr<platform::ui::ImageView>>& backgroundViews() const { return backgroundViews_; }

 private:
  std::shared_ptr<platform::ui::ScrollView> pagingScrollView_;
  std::shared_ptr<platform::ui::Button> enterButton_;
  std::function<void()> didSelectedEnter_;
  std::vector<std::string> backgroundImageNames_;
  std::vector<std::string> coverImageNames_;
  // Entry i shows backgroundImageNames_[i]. Entry 0 lies on top and fades as page 0 scrolls away.
  std::vector<std::shared_ptr<platform::ui::ImageView>> backgroundViews_;
  std::vector<std::shared_ptr<platform::ui::ImageView>> scrollViewPages_;
  // Set once pages were built, so scrollViewPages does not append them again.
  bool pagesBuilt_ = false;
  // Its alpha doubles as state: 1 while the enter button is hidden, 0 while it is shown.
  std::shared_ptr<platform::ui::PageControl> pageControl_;
};

}  // namespace courier::app

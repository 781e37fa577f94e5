// RVPopoverView: a drop-down menu (a white box with an arrow pointing at a
// given point, holding a list of titles) shown over the whole key window and
// closed by a choice or by a tap anywhere outside it. Made for one showing:
// after show() it lives in its full-screen carrier (handerView) until it
// closes. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/table_view.h"
#include "platform/ui/views/view.h"

namespace courier::app {

class RVPopoverView;

class RVPopoverViewDelegate {
 public:
  virtual ~RVPopoverViewDelegate() = default;
  virtual void closePopoverView(RVPopoverView& popover) = 0;
};

inline constexpr double kPopoverRowHeight = 38;
// What assistive technology calls the backdrop, which closes the menu.
inline constexpr const char* kPopoverCloseName = "关闭";

class RVPopoverView : public platform::ui::View,
                      public platform::ui::TableViewDataSource,
                      public platform::ui::TableViewDelegate {
 public:
  // initWithPoint:titles:images: `point` in window coordinates; images are
  // shown only when there are as many as titles.
  static std::shared_ptr<RVPopoverView> withPoint(platform::graphics::Point point, std::vector<std::string> titles,
                                                  std::vector<std::string> images = {});
  void initWithFrame(const platform::graphics::Rect& frame) override;

  platform::graphics::Rect getViewFrame() const;
  void show();
  void dismiss() { dismiss(true); }
  // Animated: shrinks and fades, then leaves the window and tells the
  // delegate. Not animated: leaves at once; the delegate is not told.
  void dismiss(bool animated);

  platform::graphics::Color borderColor() const { return borderColor_; }
  void setBorderColor(platform::graphics::Color color) { borderColor_ = color; }
  const std::function<void(long)>& selectRowAtIndex() const { return selectRowAtIndex_; }
  void setSelectRowAtIndex(std::function<void(long)> block) { selectRowAtIndex_ = std::move(block); }
  // Not retained.
  RVPopoverViewDelegate* delegate() const { return delegate_.lock().get(); }
  void setDelegate(std::weak_ptr<RVPopoverViewDelegate> delegate) { delegate_ = std::move(delegate); }
  // Made on first access.
  const std::shared_ptr<platform::ui::TableView>& tableView();
  const std::vector<std::string>& titleArray() const { return titleArray_; }
  const std::vector<std::string>& imageArray() const { return imageArray_; }
  platform::graphics::Point showPoint() const { return showPoint_; }
  const std::shared_ptr<platform::ui::Button>& handerView() const { return handerView_; }

  // Table data source and delegate.
  long numberOfSectionsInTableView(platform::ui::TableView& tableView) override;
  long tableViewNumberOfRowsInSection(platform::ui::TableView& tableView, long section) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(platform::ui::TableView& tableView,
                                                         const platform::ui::IndexPath& indexPath) override;
  std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
      platform::ui::TableView& tableView, const platform::ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::ui::TableView& tableView,
                                        const platform::ui::IndexPath& indexPath) override;

  void drawRect(const platform::graphics::Rect& rect, platform::graphics::Context& context) override;

  // Touches inside the menu stay in it: passed on, they would reach the
  // full-screen carrier and close the menu before the row is chosen.
  void touchesBegan(const platform::ui::TouchSet&, const platform::ui::Event*) override {}
  void touchesMoved(const platform::ui::TouchSet&, const platform::ui::Event*) override {}
  void touchesEnded(const platform::ui::TouchSet&, const platform::ui::Event*) override {}
  void touchesCancelled(const platform::ui::TouchSet&, const platform::ui::Event*) override {}

 private:
  bool showsImages() const { return !imageArray_.empty() && imageArray_.size() == titleArray_.size(); }

  platform::graphics::Color borderColor_ = platform::graphics::kWhiteColor;
  std::function<void(long)> selectRowAtIndex_;
  std::weak_ptr<RVPopoverViewDelegate> delegate_;
  std::shared_ptr<platform::ui::TableView> tableView_;
  std::vector<std::string> titleArray_;
  std::vector<std::string> imageArray_;
  platform::graphics::Point showPoint_;
  std::shared_ptr<platform::ui::Button> handerView_;
};

}  // namespace courier::app

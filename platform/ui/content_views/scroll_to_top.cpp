// The status bar's tap that brings a scroll view back to its top.
#include <vector>

#include "platform/ui/content_views/scroll_view.h"

namespace platform::ui {

namespace {

// Scroll views under `view` that show on `root` and take the status bar's
// tap. Hidden or transparent subtrees show nothing.
void collectScrollsToTop(View& view, View& root, std::vector<std::shared_ptr<ScrollView>>& found) {
  if (view.isHidden() || view.alpha() < 0.01) return;
  if (auto* scroll = dynamic_cast<ScrollView*>(&view); scroll && scroll->scrollsToTop()) {
    const graphics::Rect onRoot = view.convertRectTo(view.bounds(), &root);
    if (!graphics::isEmpty(graphics::intersection(onRoot, root.bounds()))) {
      found.push_back(std::static_pointer_cast<ScrollView>(view.sharedView()));
    }
  }
  for (const auto& subview : view.subviews()) collectScrollsToTop(*subview, root, found);
}

}  // namespace

std::shared_ptr<ScrollView> ScrollView::scrollToTopForStatusBarTap(View& root) {
  std::vector<std::shared_ptr<ScrollView>> found;
  collectScrollsToTop(root, root, found);
  // With several candidates the tap cannot tell which one is meant.
  if (found.size() != 1) return nullptr;
  auto scroll = found.front();
  scroll->setContentOffset({scroll->contentOffset().x, -scroll->contentInset().top}, true);
  return scroll;
}

}  // namespace platform::ui

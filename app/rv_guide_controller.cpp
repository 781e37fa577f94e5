/*
 * Builds a full-screen horizontal guide: background images stacked under a paging scroll view of
 * cover images, with a page control and an enter button on top. initWithCoverImageNames must run
 * before viewDidLoad, which creates the views in order and fills the pages through reloadPages. As
 * the user scrolls, scrollViewDidScroll fades the current page's background, updates the current
 * page and lets pagingScrollViewDidChangePages swap the page control and the enter button by
 * animating their alphas. enter() runs the stored callback and is reached from the button or from
 * a left swipe that decelerates on the last page.
 */
#include "app/rv_guide_controller.h"

#include "app/rv_screen_kit.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/page_control.h"
#include "platform/ui/views/pan_gesture_recognizer.h"
#include "platform/ui/views/screen.h"

namespace courier::app {

namespace g = platform::graphics;
namespace ui = platform::ui;

namespace {
// Duration of the cross-fade between the page control and the enter button.
constexpr double kEnterFadeSeconds = 0.4;
}

void RVGuideController::initWithCoverImageNames(std::vector<std::string> coverNames,
                                                std::vector<std::string> backgroundNames,
                                                std::shared_ptr<ui::Button> button) {
  coverImageNames_ = std::move(coverNames);
  backgroundImageNames_ = std::move(backgroundNames);
  // A null button leaves any button stored earlier in place.
  if (button) enterButton_ = std::move(button);
}

void RVGuideController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  addBackgroundViews();
  // Sized to the main screen bounds, the same size contentSizeOfScrollView and reloadPages use for
  // each page.
  pagingScrollView_ = ui::View::create<ui::ScrollView>(ui::Screen::mainScreen().bounds());
  pagingScrollView_->setDelegate(std::static_pointer_cast<RVGuideController>(sharedController()));
  pagingScrollView_->setPagingEnabled(true);
  pagingScrollView_->setShowsHorizontalScrollIndicator(false);
  pagingScrollView_->setBackgroundColor(g::kClearColor);
  view()->addSubview(pagingScrollView_);
  // Must exist before frameOfEnterButton runs, because the button sits on top of the page
  // control's frame.
  pageControl_ = ui::View::create<ui::PageControl>(frameOfPageControl());
  view()->addSubview(pageControl_);
  // The last page's art draws its own enter pill: without a given button a
  // transparent hit area over it makes that pill work.
  if (!enterButton_) enterButton_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
  // Held weakly because the controller owns the button and the button owns this closure.
  std::weak_ptr<RVGuideController> weak = std::static_pointer_cast<RVGuideController>(sharedController());
  enterButton_->addAction([weak](ui::Control&) {
    if (auto s = weak.lock()) s->enter();
  }, ui::kControlEventTouchUpInside);
  enterButton_->setFrame(frameOfEnterButton());
  // Starts invisible and only fades in on the last page.
  enterButton_->setAlpha(0);
  view()->addSubview(enterButton_);
  // Stays hidden, but its alpha is still animated and read as the enter button's state.
  pageControl_->setHidden(true);
  reloadPages();
}

// Adds views from the last name to the first, so index 0 ends on top. For example, names a, b, c
// get tags 3, 2, 1, and a covers b, which covers c.
void RVGuideController::addBackgroundViews() {
  backgroundViews_.assign(backgroundImageNames_.size(), nullptr);
  long tag = 1;
  // The `i-- > 0` form also stops at once when there are no names.
  for (auto i = backgroundImageNames_.size(); i-- > 0;) {
    auto image = makeImageView(view()->bounds(), backgroundImageNames_[i]);
    image->setTag(tag++);
    view()->addSubview(image);
    backgroundViews_[i] = image;
  }
}

// Builds one image view per cover name with an empty frame, once; reloadPages places them later.
const std::vector<std::shared_ptr<ui::ImageView>>& RVGuideController::scrollViewPages() {
  if (!pagesBuilt_ && !coverImageNames_.empty()) {
    for (const auto& name : coverImageNames_) scrollViewPages_.push_back(makeImageView({}, name));
    pagesBuilt_ = true;
  }
  return scrollViewPages_;
}

// The width is the screen width times the page count. For example, 375 × 3 gives 1125. This call
// also sets the first page's frame as a side effect.
g::Size RVGuideController::contentSizeOfScrollView() {
  const g::Rect screen = ui::Screen::mainScreen().bounds();
  const auto& pages = scrollViewPages();
  if (!pages.empty()) pages.front()->setFrame(screen);
  return {screen.size.width * static_cast<double>(numberOfPagesInPagingScrollView()), screen.size.height};
}

void RVGuideController::reloadPages() {
  pageControl_->setNumberOfPages(numberOfPagesInPagingScrollView());
  pagingScrollView_->setContentSize(contentSizeOfScrollView());
  const g::Size screen = ui::Screen::mainScreen().bounds().size;
  const auto& pages = scrollViewPages();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // Page i starts at i screen widths: 0, 375, 750 on a 375-wide screen.
    pages[i]->setFrame({{static_cast<double>(i) * screen.width, 0}, screen});
    pagingScrollView_->addSubview(pages[i]);
  }
}

g::Rect RVGuideController::frameOfPageControl() {
  const g::Rect bounds = view()->bounds();
  // A 30-point strip along the bottom of the view.
  return {{0, bounds.size.height - 30}, {bounds.size.width, 30}};
}

g::Rect RVGuideController::frameOfEnterButton() {
  const double viewWidth = view()->bounds().size.width;
  g::Size size = enterButton_->bounds().size;
  // A button with no size gets 60% of the view width by 40. For example, on a 375 view it is
  // 225×40 at x 75, and its bottom touches the page control's top.
  if (size.width == 0 || size.height == 0) size = {viewWidth * 0.6, 40};
  return {{viewWidth / 2 - size.width / 2, g::minY(pageControl_->frame()) - size.height}, size};
}

// With 3 pages and current page 1, 3 > 2, so it is true. With no pages it is false.
bool RVGuideController::hasNext(const ui::PageControl& pc) const { return pc.numberOfPages() > pc.currentPage() + 1; }

// True only when current page is the final index. For example, page 2 of 3. With zero pages, 0 ==
// 1 is false.
bool RVGuideController::isLast(const ui::PageControl& pc) const { return pc.numberOfPages() == pc.currentPage() + 1; }

// A page control alpha of 1 means the button is hidden, and 0 means it is shown. The check on
// alpha keeps each fade from restarting on every scroll event.
void RVGuideController::pagingScrollViewDidChangePages() {
  // Copies the shared pointers so the animation closures keep both views alive.
  auto button = enterButton_;
  auto pc = pageControl_;
  if (isLast(*pc)) {
    if (pc->alpha() == 1) {
      button->setAlpha(0);
      ui::View::animate(kEnterFadeSeconds, [button, pc] {
        button->setAlpha(1);
        pc->setAlpha(0);
      });
    }
  } else if (pc->alpha() == 0) {
    ui::View::animate(kEnterFadeSeconds, [button, pc] {
      button->setAlpha(0);
      pc->setAlpha(1);
    });
  }
}

// Example: width 375 and x 500 give pageAt 1.33 and p 1. Background 1 gets alpha 1 − 125/375 ≈
// 0.67, which reveals background 2 underneath.
void RVGuideController::scrollViewDidScroll(ui::ScrollView& scrollView) {
  const double width = view()->bounds().size.width;
  const double x = scrollView.contentOffset().x;
  // Avoids dividing by zero before the view has a size.
  if (width <= 0) return;
  const double pageAt = x / width;
  // A negative offset from bouncing past the first page changes no background.
  if (pageAt >= 0) {
    const auto p = static_cast<std::size_t>(pageAt);
    if (p < backgroundViews_.size()) {
      backgroundViews_[p]->setAlpha(1 - (x - static_cast<double>(p) * width) / width);
    }
  }
  const long pages = numberOfPagesInPagingScrollView();
  if (pages > 0) {
    const double pageWidth = scrollView.contentSize().width / static_cast<double>(pages);
    // The page index comes from the content width per page. For example, 1125/3 = 375, and 500/375
    // gives page 1.
    if (pageWidth > 0) pageControl_->setCurrentPage(static_cast<long>(x / pageWidth));
  }
  pagingScrollViewDidChangePages();
}

void RVGuideController::scrollViewWillBeginDecelerating(ui::ScrollView& scrollView) {
  const auto superview = scrollView.superview();
  const g::Point translation = scrollView.panGestureRecognizer()->translationInView(superview.get());
  // A negative x means the finger moved left, toward a next page. On the last page there is none,
  // so the guide is left.
  if (translation.x < 0 && !hasNext(*pageControl_)) enter();
}

void RVGuideController::enter() {
  // Does nothing when no callback was set.
  if (didSelectedEnter_) didSelectedEnter_();
}

}  // namespace courier::app

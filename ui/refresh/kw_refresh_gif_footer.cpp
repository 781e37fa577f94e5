/*
 * Plays a caller-supplied image sequence while more content loads. setRefreshingImages stores the
 * frames, sizes the animation and can grow the footer to the first frame's height. layoutSubviews
 * places the image view beside the status line, or centres it when that line is hidden. setState
 * shows and runs the animation only in Refreshing.
 */
#include "ui/refresh/kw_refresh_gif_footer.h"

#include "platform/ui/content_views/image_view.h"
#include "ui/refresh/kw_extension.h"
#include "ui/refresh/kw_refresh_const.h"

namespace courier::refresh {

namespace g = platform::graphics;
namespace ui = platform::ui;

std::shared_ptr<ui::ImageView> KWRefreshGifFooter::gifView() {
  return lazySubview(gifView_, [] { return ui::View::create<ui::ImageView>(); });
}

void KWRefreshGifFooter::setRefreshingImages(std::vector<g::Image> images) {
  refreshingImages_ = std::move(images);
  auto view = gifView();
  view->setAnimationImages(refreshingImages_);
  // The duration is frame count times the frame time, so 12 frames last 12 frame times; an empty
  // list gives 0.
  view->setAnimationDuration(static_cast<double>(refreshingImages_.size()) * kKWRefreshGifFrameDuration);
  if (refreshingImages_.empty()) return;
  const double imageH = refreshingImages_.front().size().height;
  // The footer only grows; a first frame no taller than the footer leaves it as it is.
  if (imageH <= kw_h(*this)) return;
  auto scrollView = this->scrollView();
  // If the footer's height is already in the bottom inset, that height is taken out before
  // resizing and added back after, so the inset matches the new height instead of counting both.
  const bool counted = scrollView && addedBottomInset() != 0;
  if (counted) giveBackBottomInset(*scrollView);
  kw_setH(*this, imageH);
  if (counted) addHeightToBottomInset(*scrollView);
}

void KWRefreshGifFooter::layoutSubviews() {
  KWRefreshFooter::layoutSubviews();
  auto view = gifView();
  view->setFrame(bounds());
  if (isStateHidden()) {
    view->setContentMode(ui::ContentMode::Center);
  } else {
    view->setContentMode(ui::ContentMode::Right);
    kw_setW(*view, kw_w(*this) / 2 - kKWRefreshGifImageInset);
  }
}

void KWRefreshGifFooter::setState(KWRefreshFooterState state) {
  if (state == this->state()) return;
  auto view = gifView();
  if (state == KWRefreshFooterState::Refreshing) {
    view->setHidden(false);
    view->startAnimating();
  } else {
    view->setHidden(true);
    view->stopAnimating();
  }
  KWRefreshFooter::setState(state);
}

}  // namespace courier::refresh

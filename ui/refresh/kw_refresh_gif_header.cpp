/*
 * Shows per-state image sequences. setImages fills a state-keyed map, and imagesFor treats a
 * missing or empty entry as none. setPullingPercent picks an idle frame in proportion to the pull.
 * setState plays the Pulling or Refreshing frames, showing a single frame still. After the base
 * state change, a return to Idle redraws an idle frame; when coming from Refreshing, this waits
 * until the header has slid away.
 */
#include "ui/refresh/kw_refresh_gif_header.h"

#include <algorithm>

#include "platform/threads/perform.h"
#include "platform/ui/content_views/image_view.h"
#include "ui/refresh/kw_extension.h"
#include "ui/refresh/kw_refresh_const.h"

namespace courier::refresh {

namespace g = platform::graphics;
namespace ui = platform::ui;

std::shared_ptr<ui::ImageView> KWRefreshGifHeader::gifView() {
  return lazySubview(gifView_, [] { return ui::View::create<ui::ImageView>(); });
}

void KWRefreshGifHeader::setImages(std::vector<g::Image> images, KWRefreshHeaderState state) {
  // The header only grows; a shorter first image leaves its height alone, even for states other
  // than Idle.
  if (!images.empty() && images.front().size().height > kw_h(*this)) {
    kw_setH(*this, images.front().size().height);
  }
  stateImages_[state] = std::move(images);
}

const std::vector<g::Image>* KWRefreshGifHeader::imagesFor(KWRefreshHeaderState state) const {
  auto it = stateImages_.find(state);
  if (it == stateImages_.end() || it->second.empty()) return nullptr;
  return &it->second;
}

void KWRefreshGifHeader::layoutSubviews() {
  KWRefreshHeader::layoutSubviews();
  auto view = gifView();
  view->setFrame(bounds());
  if (isStateHidden() && isUpdatedTimeHidden()) {
    view->setContentMode(ui::ContentMode::Center);
  } else {
    view->setContentMode(ui::ContentMode::Right);
    kw_setW(*view, kw_w(*this) / 2 - kKWRefreshGifImageInset);
  }
}

void KWRefreshGifHeader::setPullingPercent(double percent) {
  KWRefreshHeader::setPullingPercent(percent);
  const auto* images = imagesFor(KWRefreshHeaderState::Idle);
  // The base always stores the percent, but idle frames follow it only in Idle and only when idle
  // images exist.
  if (!images || state() != KWRefreshHeaderState::Idle) return;
  auto view = gifView();
  view->stopAnimating();
  const double count = static_cast<double>(images->size());
  std::size_t index = 0;
  if (percent > 0) {
    // The index is floor(count × percent), capped at the last frame. With 10 frames, 0.37 picks
    // frame 3 and anything from 1.0 up picks frame 9. Zero or a negative percent picks frame 0.
    index = std::min(static_cast<std::size_t>(count * percent), images->size() - 1);
  }
  view->setImage((*images)[index]);
}

void KWRefreshGifHeader::setState(KWRefreshHeaderState state) {
  if (state == this->state()) return;
  const KWRefreshHeaderState old = this->state();
  const auto* images = imagesFor(state);
  if (images && (state == KWRefreshHeaderState::Pulling || state == KWRefreshHeaderState::Refreshing)) {
    auto view = gifView();
    view->stopAnimating();
    if (images->size() == 1) {
      view->setImage(images->back());
    } else {
      view->setAnimationImages(*images);
      view->setAnimationDuration(static_cast<double>(images->size()) * kKWRefreshGifFrameDuration);
      view->startAnimating();
    }
  }
  KWRefreshHeader::setState(state);
  // Back to idle the idle image matching the pull shows again; after a
  // refresh, once the header has slid away, the first one.
  if (images && state == KWRefreshHeaderState::Idle) {
    if (old == KWRefreshHeaderState::Refreshing) {
      std::weak_ptr<KWRefreshGifHeader> weak =
          std::static_pointer_cast<KWRefreshGifHeader>(sharedView());
      platform::threads::performAfterDelay(kKWRefreshSlowAnimationDuration, [weak] {
        if (auto self = weak.lock()) self->setPullingPercent(0);
      });
    } else {
      // This re-applies the current pull, so a Pulling-to-Idle change shows the idle frame for the
      // present pull.
      setPullingPercent(pullingPercent());
    }
  }
}

}  // namespace courier::refresh

/*
 * Pairs a turning arrow with a spinner. The arrow comes from a bundled image, the spinner takes
 * the arrow's bounds, and layoutSubviews gives both the same centre. That centre is left of
 * middle, or centred when both lines are hidden. setState animates the arrow and spinner for the
 * new state, then hands over to the base, which handles the inset, callbacks and titles.
 */
#include "ui/refresh/kw_refresh_legend_header.h"

#include <string>

#include "platform/graphics/image.h"
#include "platform/ui/content_views/activity_indicator_view.h"
#include "platform/ui/content_views/image_view.h"
#include "ui/refresh/kw_extension.h"
#include "ui/refresh/kw_refresh_const.h"

namespace courier::refresh {

namespace g = platform::graphics;
namespace ui = platform::ui;

std::shared_ptr<ui::ImageView> KWRefreshLegendHeader::arrowImage() {
  return lazySubview(arrowImage_, [] {
    auto arrow = ui::View::create<ui::ImageView>();
    arrow->setImage(g::Image::named(std::string(kKWRefreshBundleName) + "/" + kKWRefreshArrowImageName));
    arrow->sizeToFit();
    return arrow;
  });
}

std::shared_ptr<ui::ActivityIndicatorView> KWRefreshLegendHeader::activityView() {
  return lazySubview(activityView_, [this] {
    auto activity = ui::ActivityIndicatorView::create(ui::ActivityIndicatorViewStyle::Gray);
    // Reading arrowImage() here makes and sizes the arrow first, so the spinner's bounds match it.
    activity->setBounds(arrowImage()->bounds());
    return activity;
  });
}

void KWRefreshLegendHeader::layoutSubviews() {
  KWRefreshHeader::layoutSubviews();
  const double w = kw_w(*this);
  const double x = (isStateHidden() && isUpdatedTimeHidden()) ? w / 2
                                                               : w / 2 - kKWRefreshLegendIndicatorOffset;
  auto arrow = arrowImage();
  arrow->setCenter({x, kw_h(*this) / 2});
  // The spinner shares the arrow's centre, so it appears where the arrow was once Refreshing hides
  // it.
  activityView()->setCenter(arrow->center());
}

void KWRefreshLegendHeader::setState(KWRefreshHeaderState state) {
  if (state == this->state()) return;
  const KWRefreshHeaderState old = this->state();
  auto arrow = arrowImage();
  auto activity = activityView();
  switch (state) {
    case KWRefreshHeaderState::Pulling:
      ui::View::animate(kKWRefreshFastAnimationDuration, [arrow] {
        arrow->setTransform(g::makeRotation(kKWRefreshArrowTurnAngle));
      });
      break;
    case KWRefreshHeaderState::Refreshing:
      activity->startAnimating();
      arrow->setAlpha(0);
      break;
    case KWRefreshHeaderState::Idle:
      if (old == KWRefreshHeaderState::Refreshing) {
        // The transform is reset without animation while the arrow is invisible, so it comes back
        // in its idle orientation without a visible turn.
        ui::View::performWithoutAnimation([&] { arrow->setTransform(g::kAffineIdentity); });
        std::weak_ptr<ui::ImageView> weakArrow = arrow;
        std::weak_ptr<ui::ActivityIndicatorView> weakActivity = activity;
        ui::View::animate(
            kKWRefreshSlowAnimationDuration, [activity] { activity->setAlpha(0); },
            [weakArrow, weakActivity](bool) {
              auto arrowNow = weakArrow.lock();
              auto activityNow = weakActivity.lock();
              if (arrowNow) arrowNow->setAlpha(1);
              if (activityNow) {
                activityNow->setAlpha(1);
                activityNow->stopAnimating();
              }
            });
      } else {
        ui::View::animate(kKWRefreshFastAnimationDuration,
                          [arrow] { arrow->setTransform(g::kAffineIdentity); });
      }
      break;
    case KWRefreshHeaderState::WillRefresh:
      break;
  }
  KWRefreshHeader::setState(state);
}

}  // namespace courier::refresh

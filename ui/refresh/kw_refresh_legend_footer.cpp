/*
 * Spins a grey indicator while more content loads. setState starts it on entering Refreshing and
 * stops it otherwise, before the base change. layoutSubviews places it left of centre, or centred
 * when the status line is hidden.
 */
#include "ui/refresh/kw_refresh_legend_footer.h"

#include "platform/ui/content_views/activity_indicator_view.h"
#include "ui/refresh/kw_extension.h"
#include "ui/refresh/kw_refresh_const.h"

namespace courier::refresh {

namespace ui = platform::ui;

std::shared_ptr<ui::ActivityIndicatorView> KWRefreshLegendFooter::activityView() {
  return lazySubview(activityView_,
                     [] { return ui::ActivityIndicatorView::create(ui::ActivityIndicatorViewStyle::Gray); });
}

void KWRefreshLegendFooter::layoutSubviews() {
  KWRefreshFooter::layoutSubviews();
  const double w = kw_w(*this);
  // For example, width 320 puts the spinner at x 160 when the line is hidden, else at 160 minus
  // the offset.
  const double x = isStateHidden() ? w / 2 : w / 2 - kKWRefreshLegendIndicatorOffset;
  activityView()->setCenter({x, kw_h(*this) / 2});
}

void KWRefreshLegendFooter::setState(KWRefreshFooterState state) {
  if (state == this->state()) return;
  if (state == KWRefreshFooterState::Refreshing) {
    activityView()->startAnimating();
  } else {
    activityView()->stopAnimating();
  }
  KWRefreshFooter::setState(state);
}

}  // namespace courier::refresh

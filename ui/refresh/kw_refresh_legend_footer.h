// KWRefreshLegendFooter: the footer with a spinner while loading. Main
// thread only.
#pragma once

#include <memory>

#include "ui/refresh/kw_refresh_footer.h"

namespace platform::ui {
class ActivityIndicatorView;
}

namespace courier::refresh {

class KWRefreshLegendFooter : public KWRefreshFooter {
 public:
  // Grey spinner; made on first read, added to the footer, held weakly.
  std::shared_ptr<platform::ui::ActivityIndicatorView> activityView();

  // The spinner 100 points left of the centre (centred when the loading
  // line is hidden).
  void layoutSubviews() override;
  // Refreshing spins; Idle and NoMoreData stop.
  void setState(KWRefreshFooterState state) override;

 private:
  std::weak_ptr<platform::ui::ActivityIndicatorView> activityView_;
};

}  // namespace courier::refresh

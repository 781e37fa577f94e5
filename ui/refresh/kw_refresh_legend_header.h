// KWRefreshLegendHeader: the header with an arrow that turns over when the
// pull passes the threshold and a spinner while refreshing. Main thread only.
#pragma once

#include <memory>

#include "ui/refresh/kw_refresh_header.h"

namespace platform::ui {
class ActivityIndicatorView;
class ImageView;
}  // namespace platform::ui

namespace courier::refresh {

class KWRefreshLegendHeader : public KWRefreshHeader {
 public:
  // "arrow.png" of the "KWRefresh.bundle" resources; made on first read,
  // added to the header, held weakly.
  std::shared_ptr<platform::ui::ImageView> arrowImage();
  // Grey spinner the size of the arrow; made on first read.
  std::shared_ptr<platform::ui::ActivityIndicatorView> activityView();

  // The arrow 100 points left of the centre (centred when both lines are
  // hidden); the spinner on the arrow.
  void layoutSubviews() override;
  // Pulling turns the arrow over in 0.25 s; Refreshing hides it and spins;
  // Idle after Refreshing puts the arrow back at once and shows it when the
  // spinner has faded (0.4 s); Idle otherwise turns it back in 0.25 s.
  void setState(KWRefreshHeaderState state) override;

 private:
  std::weak_ptr<platform::ui::ImageView> arrowImage_;
  std::weak_ptr<platform::ui::ActivityIndicatorView> activityView_;
};

}  // namespace courier::refresh

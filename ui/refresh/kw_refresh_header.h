// KWRefreshHeader: the strip above a list's content. It follows the pull,
// turns from its pull-down text to its release text at a threshold, and
// when released past it keeps itself in view by enlarging the scroll view's
// top inset while the owner reloads. It shows a status line and the time of
// the last refresh, kept in the user settings. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/date.h"
#include "ui/refresh/kw_refresh_component.h"

namespace platform::ui {
class Label;
}

namespace courier::refresh {

enum class KWRefreshHeaderState : std::int32_t {
  Idle = 1,
  Pulling = 2,      // released now, it would refresh
  Refreshing = 3,
  WillRefresh = 4,  // asked to refresh while not in a window
};

class KWRefreshHeader : public KWRefreshComponent {
 public:
  // Formats the last-update line for a time (none when nothing is stored).
  using UpdatedTimeTitle =
      std::function<std::optional<std::string>(std::optional<platform::base::Date>)>;

  ~KWRefreshHeader() override;

  // Default date key (loading the stored time), idle, the three status texts.
  void initWithFrame(const platform::graphics::Rect& frame) override;
  // As the base; joining a scroll view makes the header 54 points tall.
  // Leaving one while refreshing gives back the top inset it added.
  void willMoveToSuperview(const std::shared_ptr<platform::ui::View>& newSuperview) override;
  // y = -height (just above the content), then the two lines.
  void layoutSubviews() override;
  // A header asked to refresh before it was on screen starts when first drawn.
  void drawRect(const platform::graphics::Rect& rect, platform::graphics::Context& context) override;

  KWRefreshHeaderState state() const { return state_; }
  // Does nothing when `state` is the current one. Entering Refreshing
  // enlarges the top inset in 0.25 s and then runs the callbacks; going
  // from Refreshing to Idle stores the time and gives the inset back in 0.4 s.
  virtual void setState(KWRefreshHeaderState state);

  // Status text per state; a null title is ignored.
  void setTitle(std::optional<std::string> title, KWRefreshHeaderState state);
  std::optional<std::string> titleForState(KWRefreshHeaderState state) const;

  // Made on first read, added to the header, held weakly.
  std::shared_ptr<platform::ui::Label> stateLabel();
  std::shared_ptr<platform::ui::Label> updatedTimeLabel();

  bool isStateHidden() const { return stateHidden_; }
  void setStateHidden(bool hidden);
  bool isUpdatedTimeHidden() const { return updatedTimeHidden_; }
  void setUpdatedTimeHidden(bool hidden);

  // The user-settings key of the last-update time; null selects
  // "KWRefreshHeaderUpdatedTimeKey". Setting it loads the time stored there.
  const std::string& dateKey() const { return dateKey_; }
  void setDateKey(std::optional<std::string> key);

  // The time of the last completed refresh. A time is stored under dateKey
  // and the settings are written at once; the line is rewritten.
  std::optional<platform::base::Date> updatedTime() const { return updatedTime_; }
  void setUpdatedTime(std::optional<platform::base::Date> time);

  const UpdatedTimeTitle& updatedTimeTitle() const { return updatedTimeTitle_; }
  void setUpdatedTimeTitle(UpdatedTimeTitle title) { updatedTimeTitle_ = std::move(title); }

  // How far the header is pulled out; 1.0 is its full height.
  double pullingPercent() const { return pullingPercent_; }
  virtual void setPullingPercent(double percent) { pullingPercent_ = percent; }

  // Refreshing when in a window, otherwise WillRefresh (until first drawn).
  void beginRefreshing() override;
  // Idle 0.05 s later.
  void endRefreshing() override;
  bool isRefreshing() const override { return state_ == KWRefreshHeaderState::Refreshing; }

  void setTextColor(platform::graphics::Color color) override;
  void setFont(const platform::graphics::Font& font) override;

  // The last-update line for `time` compared with `now` in the local
  // calendar: "最后更新：今天 HH:mm", "最后更新：MM-dd HH:mm" the same year,
  // "最后更新：yyyy-MM-dd HH:mm" otherwise, "最后更新：无记录" without a time.
  static std::string updatedTimeText(std::optional<platform::base::Date> time,
                                     platform::base::Date now);

 protected:
  void observeValueForKeyPath(const std::string& keyPath,
                              platform::ui::ScrollView& scrollView) override;
  void scrollViewWillDetach(platform::ui::ScrollView& scrollView) override;
  // Follows the pull (see setState for what each state does).
  void adjustStateWithContentOffset(platform::ui::ScrollView& scrollView);

 private:
  void showStateTitle();
  // Says `text` to assistive technology.
  static void tell(const std::string& text);
  void showUpdatedTime();
  void startRefreshingAnimation();
  void giveBackInsetAnimated();

  KWRefreshHeaderState state_ = KWRefreshHeaderState::Idle;
  std::map<KWRefreshHeaderState, std::string> stateTitles_;
  std::weak_ptr<platform::ui::Label> stateLabel_;
  std::weak_ptr<platform::ui::Label> updatedTimeLabel_;
  bool stateHidden_ = false;
  bool updatedTimeHidden_ = false;
  std::string dateKey_;
  std::optional<platform::base::Date> updatedTime_;
  UpdatedTimeTitle updatedTimeTitle_;
  double pullingPercent_ = 0;
  // What entering Refreshing added to the top inset, to give back if the
  // header leaves its scroll view before the refresh ends.
  double addedTopInset_ = 0;
  // Set while the header leaves its scroll view mid-refresh: back to idle
  // without storing a time.
  bool leavingScrollView_ = false;
  // Started by assistive technology's action (F5): its status and the
  // last-update line are told, as the courier cannot see the strip.
  bool tellsProgress_ = false;
};

}  // namespace courier::refresh

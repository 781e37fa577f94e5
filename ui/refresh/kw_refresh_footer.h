// KWRefreshFooter: the load-more strip just below a list's last row. It
// starts loading by itself when scrolled into view, when the user lets go
// of a list that ends above it, or when its button is tapped; it shows a
// loading line while the owner fetches and a no-more-data line once the
// owner says everything is loaded. While attached and shown, its height is
// added to the scroll view's bottom inset. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/refresh/kw_refresh_component.h"

namespace platform::ui {
class Button;
class Label;
}  // namespace platform::ui

namespace courier::refresh {

enum class KWRefreshFooterState : std::int32_t {
  Idle = 1,
  Refreshing = 2,
  NoMoreData = 3,
};

class KWRefreshFooter : public KWRefreshComponent {
 public:
  ~KWRefreshFooter() override;

  // Automatic loading at 1.0 of the height in view, idle, the three texts.
  void initWithFrame(const platform::graphics::Rect& frame) override;
  // As the base, and joining a scroll view also observes its content size
  // and pan state, makes the footer 44 points tall, adds that to the bottom
  // inset (unless the footer is hidden) and places the footer below the
  // content. Leaving one gives back exactly what the footer added.
  void willMoveToSuperview(const std::shared_ptr<platform::ui::View>& newSuperview) override;
  // The button and both lines fill the footer.
  void layoutSubviews() override;
  // Runs (and empties) the inset changes deferred by setHidden.
  void drawRect(const platform::graphics::Rect& rect, platform::graphics::Context& context) override;
  // Hiding gives the footer's height back to the bottom inset and returns to
  // idle; showing adds it again; both at the next drawing pass.
  void setHidden(bool hidden) override;

  KWRefreshFooterState state() const { return state_; }
  // Does nothing when `state` is the current one. Entering Refreshing runs
  // the callbacks 1.0 s later, but only if the footer is then still in that
  // same refresh and attached to its scroll view.
  virtual void setState(KWRefreshFooterState state);

  bool isAutomaticallyRefresh() const { return automaticallyRefresh_; }
  void setAutomaticallyRefresh(bool value) { automaticallyRefresh_ = value; }
  // Share of the footer's height that must be in view to start loading.
  double appearencePercentTriggerAutoRefresh() const { return appearencePercent_; }
  void setAppearencePercentTriggerAutoRefresh(double percent) { appearencePercent_ = percent; }

  bool isStateHidden() const { return stateHidden_; }
  void setStateHidden(bool hidden);

  // Made on first read, added to the footer, held weakly.
  std::shared_ptr<platform::ui::Button> loadMoreButton();
  std::shared_ptr<platform::ui::Label> stateLabel();
  std::shared_ptr<platform::ui::Label> noMoreLabel();

  // Idle: the button's title; Refreshing: the loading line; NoMoreData: the
  // no-more-data line. A null title is ignored.
  void setTitle(std::optional<std::string> title, KWRefreshFooterState state);

  void beginRefreshing() override;
  void endRefreshing() override;
  bool isRefreshing() const override { return state_ == KWRefreshFooterState::Refreshing; }
  void noticeNoMoreData();
  void resetNoMoreData();
  // The button's action: begins refreshing.
  void buttonClick();

  void setTextColor(platform::graphics::Color color) override;
  void setFont(const platform::graphics::Font& font) override;

  // y = the content height (the footer sits right below the content).
  void adjustFrameWithContentSize();

  // What the footer has added to the bottom inset of its scroll view now.
  double addedBottomInset() const { return addedBottomInset_; }

 protected:
  void observeValueForKeyPath(const std::string& keyPath,
                              platform::ui::ScrollView& scrollView) override;
  void scrollViewWillDetach(platform::ui::ScrollView& scrollView) override;
  void scrollViewDidVanish() override;
  // Automatic loading once enough of the footer is in view.
  void adjustStateWithContentOffset(platform::ui::ScrollView& scrollView);
  // Adds the footer's height to the bottom inset unless already added; gives
  // back what was added. Used when the footer's height changes too.
  void addHeightToBottomInset(platform::ui::ScrollView& scrollView);
  void giveBackBottomInset(platform::ui::ScrollView& scrollView);

 private:
  KWRefreshFooterState state_ = KWRefreshFooterState::Idle;
  bool automaticallyRefresh_ = true;
  double appearencePercent_ = 1.0;
  bool stateHidden_ = false;
  std::weak_ptr<platform::ui::Button> loadMoreButton_;
  std::weak_ptr<platform::ui::Label> stateLabel_;
  std::weak_ptr<platform::ui::Label> noMoreLabel_;
  std::vector<std::function<void()>> willExecuteBlocks_;
  double addedBottomInset_ = 0;
  // Counts entries into Refreshing, so that a delayed callback can tell
  // whether its refresh is still the current one.
  std::uint64_t refreshCycle_ = 0;
  // Where the list ended when its button was pressed, while the reader
  // waits for the rows from there.
  std::optional<double> readerAwaitsRowsFrom_;
  void moveReaderToNewRows(double from);
};

}  // namespace courier::refresh

/*
 * Turns a list's pull into a refresh. observeValueForKeyPath passes offset changes to
 * adjustStateWithContentOffset, which computes the pull percent and moves between Idle, Pulling
 * and Refreshing. setState rewrites the status line and, on Refreshing, enlarges the top inset and
 * runs the callbacks after the animation time. From Refreshing to Idle it stores the time and
 * gives the inset back. addedTopInset_ lets a detach mid-refresh undo the inset, and
 * tellsProgress_ marks an accessibility-started refresh whose progress is announced.
 */
#include "ui/refresh/kw_refresh_header.h"

#include "platform/ui/views/accessibility.h"
#include "platform/ui/views/accessibility_actions.h"

#include "platform/base/strings.h"
#include "platform/base/user_defaults.h"
#include "platform/threads/perform.h"
#include "platform/ui/content_views/label.h"
#include "ui/refresh/kw_extension.h"
#include "ui/refresh/kw_refresh_const.h"
#include "ui/refresh/offset_settling.h"

namespace courier::refresh {

namespace base = platform::base;
namespace g = platform::graphics;
namespace ui = platform::ui;

namespace {

// User interaction stays on during the animations, and each one starts from the current state, so
// a drag or an overlapping animation is not blocked.
constexpr ui::AnimationOptions kStripAnimationOptions =
    ui::kAnimationOptionAllowUserInteraction | ui::kAnimationOptionBeginFromCurrentState;

}  // namespace

KWRefreshHeader::~KWRefreshHeader() = default;

void KWRefreshHeader::initWithFrame(const g::Rect& frame) {
  KWRefreshComponent::initWithFrame(frame);
  setDateKey(std::nullopt);
  // state_ is set directly, not through setState, so no announcement, animation or callback runs
  // during setup.
  state_ = KWRefreshHeaderState::Idle;
  setTitle(kKWRefreshHeaderIdleText, KWRefreshHeaderState::Idle);
  setTitle(kKWRefreshHeaderPullingText, KWRefreshHeaderState::Pulling);
  setTitle(kKWRefreshHeaderRefreshingText, KWRefreshHeaderState::Refreshing);
}

void KWRefreshHeader::willMoveToSuperview(const std::shared_ptr<ui::View>& newSuperview) {
  KWRefreshComponent::willMoveToSuperview(newSuperview);
  if (auto list = scrollView()) {
    // The pull is offered to assistive technology as an action of the list,
    // named as the header asks for the pull.
    std::weak_ptr<KWRefreshHeader> weak = std::static_pointer_cast<KWRefreshHeader>(sharedView());
    ui::addAccessibilityCustomAction(*list, {kKWRefreshHeaderIdleText, [weak] {
                                               auto header = weak.lock();
                                               // The action returns false while a refresh is
                                               // running. tellsProgress_ is set before
                                               // beginRefreshing, so setState announces the
                                               // Refreshing text.
                                               if (!header || header->isRefreshing()) return false;
                                               header->tellsProgress_ = true;
                                               header->beginRefreshing();
                                               return true;
                                             },
                                             ui::AccessibilityActionKey::Refresh});
    // The height is set before y, so y = -height puts the header just above the content.
    kw_setH(*this, kKWRefreshHeaderHeight);
    kw_setY(*this, -kKWRefreshHeaderHeight);
    setNeedsLayout();
  }
}

void KWRefreshHeader::layoutSubviews() {
  KWRefreshComponent::layoutSubviews();
  // Re-pinned on each layout, so a height changed later, for example by a taller image, still sits
  // just above the content.
  kw_setY(*this, -kw_h(*this));
  if (stateHidden_ && updatedTimeHidden_) return;
  const double w = kw_w(*this);
  const double h = kw_h(*this);
  if (updatedTimeHidden_) {
    stateLabel()->setFrame(g::makeRect(0, 0, w, h));
  } else if (stateHidden_) {
    updatedTimeLabel()->setFrame(g::makeRect(0, 0, w, h));
  } else {
    const double stateH = h * kKWRefreshHeaderStateLineRatio;
    stateLabel()->setFrame(g::makeRect(0, 0, w, stateH));
    updatedTimeLabel()->setFrame(g::makeRect(0, stateH, w, h - stateH));
  }
}

void KWRefreshHeader::drawRect(const g::Rect&, g::Context&) {
  // This completes a WillRefresh set by beginRefreshing while off-screen.
  if (state_ == KWRefreshHeaderState::WillRefresh) setState(KWRefreshHeaderState::Refreshing);
}

void KWRefreshHeader::setState(KWRefreshHeaderState state) {
  if (state == state_) return;
  const KWRefreshHeaderState old = state_;
  state_ = state;
  showStateTitle();
  if (state == KWRefreshHeaderState::Refreshing) {
    if (tellsProgress_) tell(stateLabel()->text());
    startRefreshingAnimation();
  } else if (state == KWRefreshHeaderState::Idle && old == KWRefreshHeaderState::Refreshing) {
    // On a detach mid-refresh, the stored time, the inset animation and the announcement are
    // skipped, but tellsProgress_ is still cleared.
    if (!leavingScrollView_) {
      setUpdatedTime(base::now());
      giveBackInsetAnimated();
      // The updated-time line is announced when visible, otherwise the status text.
      if (tellsProgress_) tell(updatedTimeHidden_ ? stateLabel()->text() : updatedTimeLabel()->text());
    }
    tellsProgress_ = false;
  }
}

void KWRefreshHeader::tell(const std::string& text) {
  if (text.empty()) return;
  ui::accessibilityPostNotification(ui::AccessibilityNotification::Announcement, base::Value(text));
}

void KWRefreshHeader::startRefreshingAnimation() {
  auto scrollView = this->scrollView();
  ui::View::animate(kKWRefreshFastAnimationDuration, 0, kStripAnimationOptions, [&] {
    if (!scrollView) return;
    // The target is the pre-pull top inset plus the header height. For example, original 64 and
    // height 54 give 118; from a current 64, this adds 54 to addedTopInset_.
    const double top = scrollViewOriginalInset().top + kw_h(*this);
    addedTopInset_ += top - kw_insetT(*scrollView);
    kw_setInsetT(*scrollView, top);
    scrollView->setContentOffset({kw_offsetX(*scrollView), -top}, false);
  });
  // The callbacks follow the animation's length on the clock rather than the
  // block's completion, which also waits for whatever the changes set off
  // (a table laying out rows inside the block animates those too).
  std::weak_ptr<KWRefreshHeader> weak = std::static_pointer_cast<KWRefreshHeader>(sharedView());
  platform::threads::performAfterDelay(kKWRefreshFastAnimationDuration, [weak] {
    auto self = weak.lock();
    // A header taken off its list meanwhile has nothing left to refresh.
    if (self && self->scrollView()) self->runRefreshingCallbacks();
  });
}

void KWRefreshHeader::giveBackInsetAnimated() {
  auto scrollView = this->scrollView();
  // This is cleared even with no scroll view, so a later detach has nothing to subtract.
  addedTopInset_ = 0;
  if (!scrollView) return;
  ui::View::animate(kKWRefreshSlowAnimationDuration, 0, kStripAnimationOptions, [&] {
    const double saved = scrollViewOriginalInset().top;
    const double current = kw_insetT(*scrollView);
    // There are three cases. No saved inset sets the inset to 0. A saved inset equal to the
    // current one has the header height subtracted. Otherwise the saved inset is restored, for
    // example saved 64 with current 118 gives 64.
    if (saved == 0) {
      kw_setInsetT(*scrollView, 0);
    } else if (saved == current) {
      kw_setInsetT(*scrollView, current - kw_h(*this));
    } else {
      kw_setInsetT(*scrollView, saved);
    }
    detail::settleContentOffsetIntoRange(*scrollView);
  });
}

void KWRefreshHeader::scrollViewWillDetach(ui::ScrollView& scrollView) {
  ui::removeAccessibilityCustomAction(scrollView, kKWRefreshHeaderIdleText);
  if (addedTopInset_ != 0) {
    // Only what the refresh added is subtracted, so other inset changes survive; for example, 118
    // with 54 added goes back to 64.
    kw_setInsetT(scrollView, kw_insetT(scrollView) - addedTopInset_);
    addedTopInset_ = 0;
    detail::settleContentOffsetIntoRange(scrollView);
  }
  if (state_ == KWRefreshHeaderState::Refreshing) {
    // The refresh did not complete here: no time is stored and the inset is
    // already given back.
    leavingScrollView_ = true;
    setState(KWRefreshHeaderState::Idle);
    leavingScrollView_ = false;
  }
}

void KWRefreshHeader::observeValueForKeyPath(const std::string& keyPath, ui::ScrollView& scrollView) {
  // Offsets are ignored while the header is non-interactive, nearly transparent (alpha ≤ 0.01),
  // hidden or refreshing.
  if (!isUserInteractionEnabled() || alpha() <= 0.01 || isHidden() || isRefreshing()) return;
  if (keyPath == ui::kScrollViewContentOffsetKey) adjustStateWithContentOffset(scrollView);
}

void KWRefreshHeader::adjustStateWithContentOffset(ui::ScrollView& scrollView) {
  if (state_ != KWRefreshHeaderState::Refreshing) {
    // While refreshing, the saved inset is left alone, because the current one includes the
    // header's added height.
    setScrollViewOriginalInset(scrollView.contentInset());
  }
  const double y = kw_offsetY(scrollView);
  const double appear = -scrollViewOriginalInset().top;
  if (y >= appear) return;
  const double h = kw_h(*this);
  // Worked example: an original top inset of 64 and height 54 give appear −64 and threshold −118.
  // Dragging to −91 gives percent 0.5 and stays Idle; −130 enters Pulling.
  const double threshold = appear - h;
  if (scrollView.isDragging()) {
    setPullingPercent((appear - y) / h);
    if (state_ == KWRefreshHeaderState::Idle && y < threshold) {
      setState(KWRefreshHeaderState::Pulling);
    } else if (state_ == KWRefreshHeaderState::Pulling && y >= threshold) {
      setState(KWRefreshHeaderState::Idle);
    }
  } else if (state_ == KWRefreshHeaderState::Pulling) {
    setPullingPercent(1.0);
    setState(KWRefreshHeaderState::Refreshing);
  } else {
    setPullingPercent((appear - y) / h);
  }
}

void KWRefreshHeader::setTitle(std::optional<std::string> title, KWRefreshHeaderState state) {
  if (!title) return;
  stateTitles_[state] = std::move(*title);
  showStateTitle();
}

std::optional<std::string> KWRefreshHeader::titleForState(KWRefreshHeaderState state) const {
  auto it = stateTitles_.find(state);
  if (it == stateTitles_.end()) return std::nullopt;
  return it->second;
}

void KWRefreshHeader::showStateTitle() {
  stateLabel()->setText(titleForState(state_).value_or(""));
}

std::shared_ptr<ui::Label> KWRefreshHeader::stateLabel() {
  return lazySubview(stateLabel_, [this] { return makeLine({}); });
}

std::shared_ptr<ui::Label> KWRefreshHeader::updatedTimeLabel() {
  return lazySubview(updatedTimeLabel_, [this] { return makeLine({}); });
}

void KWRefreshHeader::setStateHidden(bool hidden) {
  stateHidden_ = hidden;
  stateLabel()->setHidden(hidden);
  setNeedsLayout();
}

void KWRefreshHeader::setUpdatedTimeHidden(bool hidden) {
  updatedTimeHidden_ = hidden;
  updatedTimeLabel()->setHidden(hidden);
  setNeedsLayout();
}

void KWRefreshHeader::setDateKey(std::optional<std::string> key) {
  dateKey_ = key ? std::move(*key) : std::string(kKWRefreshHeaderUpdatedTimeKey);
  // The loaded time goes through setUpdatedTime, so a stored time is written back under the key
  // and synchronized.
  setUpdatedTime(base::UserDefaults::standardUserDefaults().dateForKey(dateKey_));
}

void KWRefreshHeader::setUpdatedTime(std::optional<base::Date> time) {
  updatedTime_ = time;
  if (time) {
    auto& defaults = base::UserDefaults::standardUserDefaults();
    // A null time leaves the stored value untouched; only the in-memory time and the line change.
    defaults.setDate(dateKey_, *time);
    defaults.synchronize();
  }
  showUpdatedTime();
}

void KWRefreshHeader::showUpdatedTime() {
  // A custom title function takes over the line, and a null result shows an empty line.
  if (updatedTimeTitle_) {
    updatedTimeLabel()->setText(updatedTimeTitle_(updatedTime_).value_or(""));
    return;
  }
  updatedTimeLabel()->setText(updatedTimeText(updatedTime_, base::now()));
}

std::string KWRefreshHeader::updatedTimeText(std::optional<base::Date> time, base::Date now) {
  if (!time) return kKWRefreshHeaderNoUpdatedTimeText;
  const base::DateComponents then = base::dateComponents(*time);
  const base::DateComponents today = base::dateComponents(now);
  const char* pattern = kKWRefreshHeaderOtherYearFormat;
  // The year is compared first, and "today" also needs the same month and day. A time from the
  // same date last year uses the other-year pattern.
  if (then.year == today.year) {
    pattern = (then.month == today.month && then.day == today.day) ? kKWRefreshHeaderTodayFormat
                                                                   : kKWRefreshHeaderThisYearFormat;
  }
  const base::DateFormatter formatter(pattern);
  return base::formatString(kKWRefreshHeaderUpdatedTimeFormat, formatter.stringFromDate(*time));
}

void KWRefreshHeader::beginRefreshing() {
  ui::assertMainThread();
  if (window()) {
    setState(KWRefreshHeaderState::Refreshing);
  } else {
    setState(KWRefreshHeaderState::WillRefresh);
    setNeedsDisplay();  // starts at the first drawing in a window
  }
}

void KWRefreshHeader::endRefreshing() {
  ui::assertMainThread();
  std::weak_ptr<KWRefreshHeader> weak = std::static_pointer_cast<KWRefreshHeader>(sharedView());
  platform::threads::performAfterDelay(kKWRefreshHeaderEndDelay, [weak] {
    if (auto self = weak.lock()) self->setState(KWRefreshHeaderState::Idle);
  });
}

void KWRefreshHeader::setTextColor(g::Color color) {
  KWRefreshComponent::setTextColor(color);
  stateLabel()->setTextColor(color);
  updatedTimeLabel()->setTextColor(color);
}

void KWRefreshHeader::setFont(const g::Font& font) {
  KWRefreshComponent::setFont(font);
  stateLabel()->setFont(font);
  updatedTimeLabel()->setFont(font);
}

}  // namespace courier::refresh

/*
 * Drives a load-more footer through three states, each showing one of three lazily made subviews:
 * a button for Idle, a loading line for Refreshing and a no-more-data line for NoMoreData.
 * Attaching adds the footer's height to the scroll view's bottom inset and observes offset,
 * content size and pan state. Those observers start loading automatically, on release past the
 * end, and keep the footer at the content's bottom. Entering Refreshing schedules the callbacks
 * after a delay that a cycle counter guards. setHidden defers its inset changes to the next
 * drawRect, and a button press lets accessibility focus move to the new rows once refreshing ends.
 */
#include "ui/refresh/kw_refresh_footer.h"

#include "platform/threads/perform.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/table_view.h"
#include "platform/ui/views/accessibility.h"
#include "platform/ui/views/gesture_recognizer.h"
#include "platform/ui/views/pan_gesture_recognizer.h"
#include "ui/refresh/kw_extension.h"
#include "ui/refresh/kw_refresh_const.h"
#include "ui/refresh/offset_settling.h"

namespace courier::refresh {

namespace g = platform::graphics;
namespace ui = platform::ui;

KWRefreshFooter::~KWRefreshFooter() = default;

void KWRefreshFooter::initWithFrame(const g::Rect& frame) {
  KWRefreshComponent::initWithFrame(frame);
  appearencePercent_ = 1.0;
  automaticallyRefresh_ = true;
  // The first setState applies the idle look to the fresh subviews.
  state_ = static_cast<KWRefreshFooterState>(0);
  // state_ defaults to Idle, so without the cast value 0, which matches no enumerator, setState
  // would return early and skip the idle look.
  setState(KWRefreshFooterState::Idle);
  // Each title creates its subview lazily if needed; Idle goes to the button, the others to the
  // two labels.
  setTitle(kKWRefreshFooterIdleText, KWRefreshFooterState::Idle);
  setTitle(kKWRefreshFooterRefreshingText, KWRefreshFooterState::Refreshing);
  setTitle(kKWRefreshFooterNoMoreDataText, KWRefreshFooterState::NoMoreData);
}

void KWRefreshFooter::willMoveToSuperview(const std::shared_ptr<ui::View>& newSuperview) {
  KWRefreshComponent::willMoveToSuperview(newSuperview);
  auto scrollView = this->scrollView();
  // The base has already attached; null means the new superview is not a scroll view or there is
  // none.
  if (!scrollView) return;
  observe(*scrollView, ui::kScrollViewContentSizeKey);
  observe(*scrollView, ui::kScrollViewPanStateKey);
  // Height is set first because addHeightToBottomInset reads it.
  kw_setH(*this, kKWRefreshFooterHeight);
  // A hidden footer adds nothing now; showing it later adds the height through setHidden's
  // deferred block.
  if (!isHidden()) addHeightToBottomInset(*scrollView);
  adjustFrameWithContentSize();
}

void KWRefreshFooter::scrollViewWillDetach(ui::ScrollView& scrollView) {
  giveBackBottomInset(scrollView);
}

// Forgets the added inset without touching the dead scroll view.
void KWRefreshFooter::scrollViewDidVanish() { addedBottomInset_ = 0; }

void KWRefreshFooter::addHeightToBottomInset(ui::ScrollView& scrollView) {
  // The guard makes this idempotent: inset 10 and height 44 give 54 with 44 recorded, and a second
  // call changes nothing.
  if (addedBottomInset_ != 0) return;
  const double h = kw_h(*this);
  kw_setInsetB(scrollView, kw_insetB(scrollView) + h);
  addedBottomInset_ = h;
}

void KWRefreshFooter::giveBackBottomInset(ui::ScrollView& scrollView) {
  if (addedBottomInset_ == 0) return;
  // Subtracts what was recorded, not the current height, so a height change in between cannot
  // unbalance the inset.
  kw_setInsetB(scrollView, kw_insetB(scrollView) - addedBottomInset_);
  addedBottomInset_ = 0;
  // A smaller inset can leave the offset past the new end, hence the settle call.
  detail::settleContentOffsetIntoRange(scrollView);
}

void KWRefreshFooter::layoutSubviews() {
  KWRefreshComponent::layoutSubviews();
  const g::Rect b = bounds();
  loadMoreButton()->setFrame(b);
  stateLabel()->setFrame(b);
  noMoreLabel()->setFrame(b);
}

void KWRefreshFooter::drawRect(const g::Rect&, g::Context&) {
  // The list is moved out before running, so a block that queues more work through setHidden adds
  // to a fresh vector for the next pass; clear gives the moved-from vector a known empty state.
  auto blocks = std::move(willExecuteBlocks_);
  willExecuteBlocks_.clear();
  for (const auto& block : blocks) block();
}

void KWRefreshFooter::setHidden(bool hidden) {
  // Captured before the base setHidden changes it, so the block compares the old and new
  // visibility.
  const bool wasHidden = isHidden();
  std::weak_ptr<KWRefreshFooter> weak = std::static_pointer_cast<KWRefreshFooter>(sharedView());
  willExecuteBlocks_.push_back([weak, wasHidden, hidden] {
    auto self = weak.lock();
    if (!self) return;
    auto scrollView = self->scrollView();
    if (!scrollView) return;
    if (wasHidden && !hidden) {
      self->addHeightToBottomInset(*scrollView);
      self->adjustFrameWithContentSize();
    } else if (!wasHidden && hidden) {
      self->setState(KWRefreshFooterState::Idle);
      self->giveBackBottomInset(*scrollView);
    }
  });
  // Schedules drawRect, where the queued block runs.
  setNeedsDisplay();
  KWRefreshComponent::setHidden(hidden);
}

void KWRefreshFooter::setState(KWRefreshFooterState state) {
  if (state == state_) return;
  state_ = state;
  // Leaving Refreshing after a button press schedules the focus move with the content height from
  // the press; the reset makes it happen once.
  if (state != KWRefreshFooterState::Refreshing && readerAwaitsRowsFrom_) {
    // On the next turn: the rows may be reloaded after the end is told.
    std::weak_ptr<KWRefreshFooter> weak = std::static_pointer_cast<KWRefreshFooter>(sharedView());
    platform::threads::performAfterDelay(0, [weak, from = *readerAwaitsRowsFrom_] {
      if (auto self = weak.lock()) self->moveReaderToNewRows(from);
    });
    readerAwaitsRowsFrom_.reset();
  }
  switch (state) {
    case KWRefreshFooterState::Idle:
      noMoreLabel()->setHidden(true);
      stateLabel()->setHidden(true);
      loadMoreButton()->setHidden(false);
      break;
    case KWRefreshFooterState::Refreshing: {
      loadMoreButton()->setHidden(true);
      noMoreLabel()->setHidden(true);
      // setStateHidden can keep the loading line hidden while refreshing.
      stateLabel()->setHidden(stateHidden_);
      // For example, begin (cycle 1), end, then begin again (cycle 2) within the delay: the first
      // timer sees cycle 2, not 1, and returns.
      const std::uint64_t cycle = ++refreshCycle_;
      std::weak_ptr<KWRefreshFooter> weak = std::static_pointer_cast<KWRefreshFooter>(sharedView());
      // A quick end and restart must not ask twice for the same page: only
      // the refresh still current when its delay expires calls back.
      platform::threads::performAfterDelay(kKWRefreshFooterCallbackDelay, [weak, cycle] {
        auto self = weak.lock();
        if (!self || self->state_ != KWRefreshFooterState::Refreshing || self->refreshCycle_ != cycle ||
            !self->scrollView()) {
          return;
        }
        self->runRefreshingCallbacks();
      });
      break;
    }
    case KWRefreshFooterState::NoMoreData:
      loadMoreButton()->setHidden(true);
      stateLabel()->setHidden(true);
      noMoreLabel()->setHidden(false);
      break;
  }
}

void KWRefreshFooter::observeValueForKeyPath(const std::string& keyPath, ui::ScrollView& scrollView) {
  // No reaction while interaction is disabled, the footer is nearly transparent, or it is hidden.
  if (!isUserInteractionEnabled() || alpha() <= 0.01 || isHidden()) return;
  if (keyPath == ui::kScrollViewPanStateKey) {
    if (state_ != KWRefreshFooterState::Idle) return;
    auto pan = scrollView.panGestureRecognizer();
    if (!pan || pan->state() != ui::GestureRecognizerState::Ended) return;
    const double top = kw_insetT(scrollView);
    const double contentH = kw_contentSizeH(scrollView);
    const double viewH = kw_h(scrollView);
    // Short list, e.g. top 0, content 300, view 600: limit 0, so releasing with any upward drag
    // loads. Long list, e.g. content 1000, bottom inset 44, view 600: limit 444, the maximum rest
    // offset, so only an overscroll past it loads.
    const double limit = (top + contentH <= viewH) ? -top
                                                   : contentH + kw_insetB(scrollView) - viewH;
    if (kw_offsetY(scrollView) > limit) beginRefreshing();
  } else if (keyPath == ui::kScrollViewContentOffsetKey) {
    if (state_ == KWRefreshFooterState::Idle && automaticallyRefresh_) {
      adjustStateWithContentOffset(scrollView);
    }
  } else if (keyPath == ui::kScrollViewContentSizeKey) {
    adjustFrameWithContentSize();
  }
}

void KWRefreshFooter::adjustStateWithContentOffset(ui::ScrollView& scrollView) {
  // y is the content height, so 0 means an empty list; no automatic loading then.
  if (kw_y(*this) == 0) return;
  const double top = kw_insetT(scrollView);
  const double contentH = kw_contentSizeH(scrollView);
  const double viewH = kw_h(scrollView);
  if (top + contentH <= viewH) return;  // a short list loads by the pan rule
  const double h = kw_h(*this);
  // Threshold is contentH - viewH + insetB - h(1 - percent): content 1000, view 600, inset 44, h
  // 44 and percent 1.0 give 444, the footer fully in view; percent 0.5 gives 422.
  if (kw_offsetY(scrollView) > contentH - viewH + h * appearencePercent_ + kw_insetB(scrollView) - h) {
    beginRefreshing();
  }
}

void KWRefreshFooter::adjustFrameWithContentSize() {
  // The footer sits in the bottom-inset area added for it.
  if (auto scrollView = this->scrollView()) kw_setY(*this, kw_contentSizeH(*scrollView));
}

std::shared_ptr<ui::Button> KWRefreshFooter::loadMoreButton() {
  // lazySubview makes a new button if the old one has been destroyed.
  return lazySubview(loadMoreButton_, [this] {
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    button->setFrame(bounds());
    button->setBackgroundColor(std::nullopt);
    button->setOpaque(false);
    button->setTitleColor(textColor(), ui::kControlStateNormal);
    button->titleLabel()->setFont(font());
    // The footer is the button's weakly held target, and tapping calls buttonClick.
    std::weak_ptr<platform::base::Object> target = sharedView();
    button->addTarget(target, ui::Control::ControlAction(&KWRefreshFooter::buttonClick),
                      ui::kControlEventTouchUpInside);
    return button;
  });
}

std::shared_ptr<ui::Label> KWRefreshFooter::stateLabel() {
  return lazySubview(stateLabel_, [this] { return makeLine(bounds()); });
}

std::shared_ptr<ui::Label> KWRefreshFooter::noMoreLabel() {
  return lazySubview(noMoreLabel_, [this] { return makeLine(bounds()); });
}

void KWRefreshFooter::setTitle(std::optional<std::string> title, KWRefreshFooterState state) {
  if (!title) return;
  switch (state) {
    case KWRefreshFooterState::Idle:
      loadMoreButton()->setTitle(std::move(title), ui::kControlStateNormal);
      break;
    case KWRefreshFooterState::Refreshing:
      stateLabel()->setText(std::move(*title));
      break;
    case KWRefreshFooterState::NoMoreData:
      noMoreLabel()->setText(std::move(*title));
      break;
  }
}

void KWRefreshFooter::setStateHidden(bool hidden) {
  stateHidden_ = hidden;
  stateLabel()->setHidden(hidden);
  setNeedsLayout();
}

// All four go through setState, so repeating a call is a no-op; endRefreshing and resetNoMoreData
// both return to Idle.
void KWRefreshFooter::beginRefreshing() { setState(KWRefreshFooterState::Refreshing); }
void KWRefreshFooter::endRefreshing() { setState(KWRefreshFooterState::Idle); }
void KWRefreshFooter::noticeNoMoreData() { setState(KWRefreshFooterState::NoMoreData); }
void KWRefreshFooter::resetNoMoreData() { setState(KWRefreshFooterState::Idle); }
void KWRefreshFooter::buttonClick() {
  beginRefreshing();
  // setState is virtual, so the focus work proceeds only if the footer really is refreshing after
  // the call.
  if (state_ != KWRefreshFooterState::Refreshing) return;
  // The reader that pressed the button goes to the line that replaces it
  // ("loading"), which it then speaks, and on to the first new row once
  // they come; left on the hidden button it would be sent to the top.
  auto list = scrollView();
  // The content height at the press marks where new rows will begin; detached gives nullopt.
  readerAwaitsRowsFrom_ = list ? std::optional<double>(kw_contentSizeH(*list)) : std::nullopt;
  // The loading line is announced only when setStateHidden has not hidden it.
  if (!stateLabel()->isHidden()) {
    ui::accessibilityPostNotification(ui::AccessibilityNotification::LayoutChanged,
                                      platform::base::Value(std::shared_ptr<ui::View>(stateLabel())));
  }
}

void KWRefreshFooter::moveReaderToNewRows(double from) {
  auto table = std::dynamic_pointer_cast<ui::TableView>(scrollView());
  std::shared_ptr<ui::View> arrived;
  // Layout first, so the content size and row rects include the reloaded rows.
  if (table) table->layoutIfNeeded();
  if (table && kw_contentSizeH(*table) > from) {
    // The first row below where the list ended, looked for from the end,
    // where the new rows were added.
    std::optional<ui::IndexPath> first;
    bool above = false;
    // For example, from 1000 with rows at 900, 1000 and 1044: 1044 and then 1000 are recorded, 900
    // is above and stops the walk, leaving the row at 1000. The 0.5 allows for rounding.
    for (long section = table->numberOfSections() - 1; section >= 0 && !above; --section) {
      for (long row = table->numberOfRowsInSection(section) - 1; row >= 0 && !above; --row) {
        above = g::minY(table->rectForRowAtIndexPath({section, row})) < from - 0.5;
        if (!above) first = ui::IndexPath{section, row};
      }
    }
    if (first) {
      // Scrolling without animation and laying out gives the row a cell that cellForRowAtIndexPath
      // can return.
      table->scrollToRowAtIndexPath(*first, ui::TableViewScrollPosition::None, false);
      table->layoutIfNeeded();
      arrived = table->cellForRowAtIndexPath(*first);
    }
  }
  // No new rows: the line that says so, or the button again.
  if (!arrived) arrived = state_ == KWRefreshFooterState::NoMoreData ? std::shared_ptr<ui::View>(noMoreLabel())
                                                                     : std::shared_ptr<ui::View>(loadMoreButton());
  // Focus is not moved to a hidden view.
  if (arrived->isHidden()) return;
  ui::accessibilityPostNotification(ui::AccessibilityNotification::LayoutChanged, platform::base::Value(arrived));
}

void KWRefreshFooter::setTextColor(g::Color color) {
  // Also called from the base initWithFrame, so this is where the three subviews are first made
  // and styled.
  KWRefreshComponent::setTextColor(color);
  stateLabel()->setTextColor(color);
  loadMoreButton()->setTitleColor(color, ui::kControlStateNormal);
  noMoreLabel()->setTextColor(color);
}

void KWRefreshFooter::setFont(const g::Font& font) {
  // Keeps the subviews in step with the strip's font.
  KWRefreshComponent::setFont(font);
  loadMoreButton()->titleLabel()->setFont(font);
  noMoreLabel()->setFont(font);
  stateLabel()->setFont(font);
}

}  // namespace courier::refresh

/*
 * Implements the shared strip behaviour: default styling, attaching to and leaving a scroll view,
 * keeping observation ids, and running the refresh callbacks. willMoveToSuperview is the hub. It
 * ends observation of the old scroll view and calls the scrollViewWillDetach hook, then, for a
 * ScrollView parent, observes its offset, matches its width and records its inset. observe wraps
 * each callback with a weak pointer to the strip and stores the id that stopObserving later
 * removes. scrollViewWillBeDestroyed drops the ids without removing them.
 */
#include "ui/refresh/kw_refresh_component.h"

#include "platform/ui/content_views/label.h"
#include "ui/refresh/kw_extension.h"

namespace courier::refresh {

namespace g = platform::graphics;
namespace ui = platform::ui;

void KWRefreshComponent::initWithFrame(const g::Rect& frame) {
  View::initWithFrame(frame);
  setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
  setBackgroundColor(std::nullopt);
  setOpaque(false);
  // These setters are virtual, so a subclass override runs here; the footer's override creates and
  // styles its subviews at this point.
  setTextColor(g::makeColor(100 / 255.0, 100 / 255.0, 100 / 255.0, 1.0));
  setFont(g::Font::boldSystemFont(13));
}

void KWRefreshComponent::willMoveToSuperview(const std::shared_ptr<ui::View>& newSuperview) {
  View::willMoveToSuperview(newSuperview);
  // The old scroll view is touched only while it is still alive, but the ids and the weak pointer
  // are cleared in every case.
  if (auto old = scrollView_.lock()) {
    stopObserving();
    scrollViewWillDetach(*old);
  }
  observerIds_.clear();
  scrollView_.reset();

  // A null or non-scroll-view superview leaves the strip detached after the reset above.
  auto scrollView = std::dynamic_pointer_cast<ui::ScrollView>(newSuperview);
  if (!scrollView) return;
  observe(*scrollView, ui::kScrollViewContentOffsetKey);
  kw_setW(*this, kw_w(*scrollView));
  kw_setX(*this, 0);
  scrollView_ = scrollView;
  scrollView->setAlwaysBounceVertical(true);
  // Recorded after the base has attached but before a subclass changes insets, so it excludes the
  // strip's own additions.
  originalInset_ = scrollView->contentInset();
}

void KWRefreshComponent::setTextColor(g::Color color) { textColor_ = color; }

void KWRefreshComponent::setFont(const g::Font& font) { font_ = font; }

void KWRefreshComponent::setRefreshingTarget(std::weak_ptr<platform::base::Object> target,
                                             RefreshingAction action) {
  refreshingTarget_ = std::move(target);
  refreshingAction_ = std::move(action);
}

void KWRefreshComponent::scrollViewWillBeDestroyed() {
  // The ids are dropped without removeObserver, because the scroll view is going away and must not
  // be called.
  observerIds_.clear();
  scrollView_.reset();
  scrollViewDidVanish();
}

void KWRefreshComponent::observe(ui::ScrollView& scrollView, const std::string& keyPath) {
  std::weak_ptr<KWRefreshComponent> weak =
      std::static_pointer_cast<KWRefreshComponent>(sharedView());
  auto id = scrollView.addObserver(
      keyPath, std::weak_ptr<const void>(sharedView()),
      [weak](ui::ScrollView& observed, const ui::ScrollViewChange& change) {
        // A change that arrives after the strip is destroyed finds the weak pointer expired and
        // does nothing.
        if (auto self = weak.lock()) self->observeValueForKeyPath(change.keyPath, observed);
      });
  observerIds_.push_back(id);
}

void KWRefreshComponent::stopObserving() {
  if (auto scrollView = scrollView_.lock()) {
    for (auto id : observerIds_) scrollView->removeObserver(id);
  }
  observerIds_.clear();
}

std::shared_ptr<ui::Label> KWRefreshComponent::makeLine(const g::Rect& frame) const {
  auto label = ui::View::create<ui::Label>(frame);
  label->setBackgroundColor(std::nullopt);
  label->setOpaque(false);
  label->setTextAlignment(g::TextAlignment::Center);
  label->setTextColor(textColor());
  label->setFont(font());
  return label;
}

void KWRefreshComponent::runRefreshingCallbacks() {
  auto self = sharedView();  // a callback may drop the last outside reference
  if (refreshingBlock_) refreshingBlock_();
  // The closure runs first; the target is skipped if it has expired or does not respond to the
  // action.
  if (auto target = refreshingTarget_.lock(); target && refreshingAction_.respondsTo(target.get())) {
    refreshingAction_.send(target.get(), *this);
  }
}

}  // namespace courier::refresh

// KWRefreshComponent: the common base of the pull-to-refresh strips. A
// full-width strip that attaches itself to the scroll view it is added to,
// watches that scroll view's content offset, and on refresh runs a closure
// and/or sends an action to a target. The scroll view is held weakly, so a
// strip and its scroll view may be destroyed in either order. Main thread
// only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/graphics/font.h"
#include "platform/graphics/geometry.h"
#include "platform/ui/content_views/scroll_view.h"
#include "platform/ui/controls/target_action.h"
#include "platform/ui/views/view.h"

namespace platform::ui {
class Label;
}  // namespace platform::ui

namespace courier::refresh {

class KWRefreshComponent : public platform::ui::View {
 public:
  using RefreshingBlock = std::function<void()>;
  // A member of the target's class taking nothing or the strip.
  using RefreshingAction = platform::ui::Action<KWRefreshComponent>;

  // Flexible width, clear background, default text colour and font (applied
  // through the virtual setters so that subclasses style their labels).
  void initWithFrame(const platform::graphics::Rect& frame) override;

  // Leaving a scroll view ends the observation of it and gives back what the
  // strip added to its insets; joining one starts observing its content
  // offset, takes its width at x = 0, makes it always bounce vertically and
  // saves its current inset as scrollViewOriginalInset.
  void willMoveToSuperview(const std::shared_ptr<platform::ui::View>& newSuperview) override;

  // The scroll view the strip is attached to; null when detached or when the
  // scroll view is gone.
  std::shared_ptr<platform::ui::ScrollView> scrollView() const { return scrollView_.lock(); }
  // The scroll view's inset before the strip changed it.
  platform::graphics::EdgeInsets scrollViewOriginalInset() const { return originalInset_; }
  void setScrollViewOriginalInset(const platform::graphics::EdgeInsets& inset) {
    originalInset_ = inset;
  }

  // Red, green and blue 100/255 by default.
  platform::graphics::Color textColor() const { return textColor_; }
  virtual void setTextColor(platform::graphics::Color color);
  // Bold system font of 13 points by default.
  const platform::graphics::Font& font() const { return font_; }
  virtual void setFont(const platform::graphics::Font& font);

  // Run (on the main thread) when refreshing starts.
  const RefreshingBlock& refreshingBlock() const { return refreshingBlock_; }
  void setRefreshingBlock(RefreshingBlock block) { refreshingBlock_ = std::move(block); }
  // The target is held weakly; a target that is gone or does not respond to
  // the action is skipped silently (the closure still runs).
  std::shared_ptr<platform::base::Object> refreshingTarget() const { return refreshingTarget_.lock(); }
  const RefreshingAction& refreshingAction() const { return refreshingAction_; }
  void setRefreshingTarget(std::weak_ptr<platform::base::Object> target, RefreshingAction action);

  // The base neither refreshes nor stops; the header and footer do.
  virtual void beginRefreshing() {}
  virtual void endRefreshing() {}
  virtual bool isRefreshing() const { return false; }

  // The scroll view is being destroyed: forget it without touching it.
  // Called by the scroll view's strip slots; callable more than once.
  void scrollViewWillBeDestroyed();

 protected:
  // A change of an observed key of the attached scroll view
  // ("contentOffset", and what subclasses observe).
  virtual void observeValueForKeyPath(const std::string& /*keyPath*/,
                                      platform::ui::ScrollView& /*scrollView*/) {}
  // Starts observing `keyPath` of the attached scroll view; observations end
  // when the strip leaves it.
  void observe(platform::ui::ScrollView& scrollView, const std::string& keyPath);
  // The strip leaves `scrollView` (removed or moved): give back its insets.
  virtual void scrollViewWillDetach(platform::ui::ScrollView& /*scrollView*/) {}
  // The attached scroll view died; nothing of it may be touched.
  virtual void scrollViewDidVanish() {}
  // The closure, then the target's action with this strip.
  void runRefreshingCallbacks();

  // The subview kept in `slot`, made by `make` and added to the strip the
  // first time it is asked for (and again once it is gone).
  template <class Subview, class Make>
  std::shared_ptr<Subview> lazySubview(std::weak_ptr<Subview>& slot, Make make) {
    auto view = slot.lock();
    if (!view) {
      view = make();
      addSubview(view);
      slot = view;
    }
    return view;
  }
  // A centred, clear label in the strip's text colour and font.
  std::shared_ptr<platform::ui::Label> makeLine(const platform::graphics::Rect& frame) const;

 private:
  void stopObserving();

  std::weak_ptr<platform::ui::ScrollView> scrollView_;
  std::vector<platform::ui::ScrollView::ObserverId> observerIds_;
  platform::graphics::EdgeInsets originalInset_;
  platform::graphics::Color textColor_;
  platform::graphics::Font font_ = platform::graphics::Font::boldSystemFont(13);
  RefreshingBlock refreshingBlock_;
  std::weak_ptr<platform::base::Object> refreshingTarget_;
  RefreshingAction refreshingAction_;
};

}  // namespace courier::refresh

/*
 * Declares the map callout view, its delegate interface and two enums. Arrow directions are bit
 * values (Up 1, Down 2, Any 3 = both), kept as an unsigned mask in the permitted and current
 * direction fields; animation kinds are plain ints kept separately for presenting and dismissing.
 * The delegate pairs three hooks with answers*() checks whose defaults return false, while the
 * four appear and disappear hooks default to doing nothing. Most state sits behind plain getter
 * and setter pairs, but the current arrow direction, the container button and the cancel flag have
 * getters only.
 */
#pragma once

// DZCalloutView: the speech bubble above (or below) a selected annotation
// view: a title line, an optional subtitle line, optional left and right
// accessory views, or one custom content view instead. It sizes itself,
// places its arrow tip on the target rect inside a constraining area, asks
// its delegate to scroll when it does not fit, and runs its present and
// dismiss animations (bounce, fade, scale). Main thread. The delegate is
// held without ownership.

#include <memory>
#include <optional>
#include <string>

#include "map/controls/dz_callout_background_view.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/layers/animation.h"
#include "platform/ui/views/view.h"

namespace courier::map {

// Forward declaration so the delegate's hooks can take a DZCalloutView& before the class is
// defined.
class DZCalloutView;

// Any is 3, the bitwise OR of Up (1) and Down (2), so a permitted-direction mask can be tested bit
// by bit.
enum DZCalloutArrowDirection : unsigned {
  // Each value names where the arrow points, so Up means the bubble sits below the target.
  DZCalloutArrowDirectionUp = 1,    // the bubble below the target
  DZCalloutArrowDirectionDown = 2,  // the bubble above the target
  DZCalloutArrowDirectionAny = 3,
};

// Stored as plain int in presentAnimation_ and dismissAnimation_, and animationWithType takes an
// int too.
enum DZCalloutAnimation : int {
  DZCalloutAnimationBounce = 0,
  DZCalloutAnimationFade = 1,
  DZCalloutAnimationScale = 2,
};

// Every hook is optional: answers*() says whether it is implemented.
class DZCalloutViewDelegate {
 public:
  virtual ~DZCalloutViewDelegate() = default;
  // All three answers*() defaults return false, so a caller that checks them first never reaches
  // the defaults of the paired hooks unless a subclass overrides both.
  virtual bool answersShouldHighlight() const { return false; }
  // When a subclass answers but does not override this hook, highlighting is allowed.
  virtual bool calloutViewShouldHighlight(DZCalloutView&) { return true; }
  virtual bool answersClicked() const { return false; }
  virtual void calloutViewClicked(DZCalloutView&) {}
  virtual bool answersDelayForReposition() const { return false; }
  // The default answers 0 whatever the offset.
  virtual double calloutViewDelayForRepositionWithSize(DZCalloutView&, platform::graphics::Size /*offset*/) {
    return 0;
  }
  // These four hooks have no answers*() pair; their defaults do nothing.
  virtual void calloutViewWillAppear(DZCalloutView&) {}
  virtual void calloutViewDidAppear(DZCalloutView&) {}
  virtual void calloutViewWillDisappear(DZCalloutView&) {}
  virtual void calloutViewDidDisappear(DZCalloutView&) {}
};

inline constexpr double kDZCalloutMinimumWidth = 61;
inline constexpr double kDZCalloutConstrainInset = 10;
inline constexpr double kDZCalloutArrowMinimumMargin = 27;

class DZCalloutView : public platform::ui::View {
 public:
  // A static factory that hands back shared ownership.
  static std::shared_ptr<DZCalloutView> platformCalloutView();
  void initWithFrame(const platform::graphics::Rect& frame) override;

  // Presents from `rect` (in `view`'s coordinates), kept inside
  // `constrainingView`.
  void presentCalloutFromRect(const platform::graphics::Rect& rect, platform::ui::View& view,
                              platform::ui::View& constrainingView, bool animated);
  // Layer form of the presenter; the view form and this one differ only in what hosts the callout.
  void presentCalloutFromRect(const platform::graphics::Rect& rect, platform::ui::Layer& layer,
                              platform::ui::Layer& constrainingLayer, bool animated);
  // The general form; `view` may be null (the callout's layer then joins `layer`).
  void presentCalloutFromRect(const platform::graphics::Rect& rect, platform::ui::Layer& layer,
                              platform::ui::View* view, platform::ui::Layer& constrainingLayer, bool animated);
  void dismissCalloutAnimated(bool animated);

  platform::graphics::Size sizeThatFits(const platform::graphics::Size& size) const override;
  void layoutSubviews() override;
  double calloutContainerHeight() const;
  // The total height is the container's height plus kDZCalloutArrowHeight, so the arrow is counted
  // once whichever way it points.
  double calloutHeight() const { return calloutContainerHeight() + kDZCalloutArrowHeight; }
  double leftAccessoryVerticalMargin() const;
  double rightAccessoryVerticalMargin() const;
  double leftAccessoryHorizontalMargin() const;
  double rightAccessoryHorizontalMargin() const;
  double innerContentMarginLeft() const;
  double innerContentMarginRight() const;
  // Static, so it depends only on the two rects passed in and no callout state.
  static platform::graphics::Size offsetToContainRect(const platform::graphics::Rect& inner,
                                                      const platform::graphics::Rect& outer);
  // `type` takes a DZCalloutAnimation value; `presenting` picks between the present and dismiss
  // forms.
  std::shared_ptr<platform::ui::Animation> animationWithType(int type, bool presenting) const;
  std::shared_ptr<platform::ui::View> titleViewOrDefault() const;
  std::shared_ptr<platform::ui::View> subtitleViewOrDefault() const;
  void rebuildSubviews();
  void removeFromParent();
  bool supportsHighlighting() const;
  void highlightIfNecessary();
  void unhighlightIfNecessary();
  void calloutClicked();

  // Returns the raw pointer as stored; the callout never owns or clears it.
  DZCalloutViewDelegate* delegate() const { return delegate_; }
  // Stores the pointer as is, so a delegate that goes away must be unset first or delegate() will
  // hand back a dangling pointer.
  void setDelegate(DZCalloutViewDelegate* delegate) { delegate_ = delegate; }
  // std::nullopt means no title, which is distinct from an empty string.
  const std::optional<std::string>& title() const { return title_; }
  void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
  const std::optional<std::string>& subtitle() const { return subtitle_; }
  void setSubtitle(std::optional<std::string> subtitle) { subtitle_ = std::move(subtitle); }
  const std::shared_ptr<platform::ui::View>& leftAccessoryView() const { return leftAccessoryView_; }
  void setLeftAccessoryView(std::shared_ptr<platform::ui::View> view) { leftAccessoryView_ = std::move(view); }
  const std::shared_ptr<platform::ui::View>& rightAccessoryView() const { return rightAccessoryView_; }
  void setRightAccessoryView(std::shared_ptr<platform::ui::View> view) { rightAccessoryView_ = std::move(view); }
  // A mask of DZCalloutArrowDirection bits, Down alone by default.
  unsigned permittedArrowDirection() const { return permittedArrowDirection_; }
  void setPermittedArrowDirection(unsigned direction) { permittedArrowDirection_ = direction; }
  // There is no public setter, so the direction chosen at presentation can only be read from
  // outside.
  unsigned currentArrowDirection() const { return currentArrowDirection_; }
  platform::graphics::EdgeInsets constrainedInsets() const { return constrainedInsets_; }
  void setConstrainedInsets(platform::graphics::EdgeInsets insets) { constrainedInsets_ = insets; }
  // Unlike the other getters this one is not const, so it cannot be called on a const callout.
  const std::shared_ptr<DZCalloutBackgroundView>& backgroundView();
  void setBackgroundView(std::shared_ptr<DZCalloutBackgroundView> view) { backgroundView_ = std::move(view); }
  const std::shared_ptr<platform::ui::View>& titleView() const { return titleView_; }
  void setTitleView(std::shared_ptr<platform::ui::View> view) { titleView_ = std::move(view); }
  const std::shared_ptr<platform::ui::View>& subtitleView() const { return subtitleView_; }
  void setSubtitleView(std::shared_ptr<platform::ui::View> view) { subtitleView_ = std::move(view); }
  const std::shared_ptr<platform::ui::View>& contentView() const { return contentView_; }
  void setContentView(std::shared_ptr<platform::ui::View> view) { contentView_ = std::move(view); }
  platform::graphics::Point calloutOffset() const { return calloutOffset_; }
  void setCalloutOffset(platform::graphics::Point offset) { calloutOffset_ = offset; }
  int presentAnimation() const { return presentAnimation_; }
  void setPresentAnimation(int animation) { presentAnimation_ = animation; }
  int dismissAnimation() const { return dismissAnimation_; }
  void setDismissAnimation(int animation) { dismissAnimation_ = animation; }
  // Read-only from outside; the container is a button and no setter replaces it.
  const std::shared_ptr<platform::ui::Button>& containerView() const { return containerView_; }
  bool popupCancelled() const { return popupCancelled_; }

  // The callout's animation hooks (through a proxy that does not own it).
  void animationDidStart(platform::ui::Animation& animation);
  void animationDidStop(platform::ui::Animation& animation, bool finished);

 private:
  bool hasSubtitle() const;
  platform::ui::Label& titleLabel() const;
  platform::ui::Label& subtitleLabel() const;

  // Non-owning and null until setDelegate is called.
  DZCalloutViewDelegate* delegate_ = nullptr;
  std::optional<std::string> title_;
  std::optional<std::string> subtitle_;
  std::shared_ptr<platform::ui::View> leftAccessoryView_;
  std::shared_ptr<platform::ui::View> rightAccessoryView_;
  // Both fields start as Down, so a fresh callout expects to sit above its target.
  unsigned permittedArrowDirection_ = DZCalloutArrowDirectionDown;
  unsigned currentArrowDirection_ = DZCalloutArrowDirectionDown;
  // Zero insets on every side until set.
  platform::graphics::EdgeInsets constrainedInsets_{};
  std::shared_ptr<DZCalloutBackgroundView> backgroundView_;
  std::shared_ptr<platform::ui::View> titleView_;
  std::shared_ptr<platform::ui::View> subtitleView_;
  std::shared_ptr<platform::ui::View> contentView_;
  platform::graphics::Point calloutOffset_;
  // By default the callout bounces in and fades out.
  int presentAnimation_ = DZCalloutAnimationBounce;
  int dismissAnimation_ = DZCalloutAnimationFade;
  std::shared_ptr<platform::ui::Button> containerView_;
  // Mutable so the const titleLabel() and subtitleLabel() accessors can set these while still
  // returning a non-const Label&.
  mutable std::shared_ptr<platform::ui::Label> titleLabel_;
  mutable std::shared_ptr<platform::ui::Label> subtitleLabel_;
  bool popupCancelled_ = false;
  // Shared ownership of the proxy that receives the animation callbacks.
  std::shared_ptr<platform::ui::AnimationDelegate> animationProxy_;
};

}  // namespace courier::map

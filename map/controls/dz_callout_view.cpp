/*
 * Presents a callout bubble that holds title and subtitle labels (or custom views), or a content
 * view, plus optional accessories, all inside one button over a background view.
 * presentCalloutFromRect rebuilds the subviews, sizes them through sizeThatFits, picks the arrow
 * direction, places the bubble within a constraining rect, and may ask the delegate for a delay.
 * It then masks the container to the background's outline and adds a "present" animation.
 * dismissCalloutAnimated adds a "dismiss" animation. The proxy routes animation start and stop
 * back, and the "presenting" value stored on each animation decides which delegate hooks run.
 */
#include "map/controls/dz_callout_view.h"

#include <algorithm>
#include <cmath>

#include "map/controls/dz_frame_additions.h"
#include "platform/graphics/font.h"
#include "platform/ui/layers/animation.h"
#include "platform/ui/layers/animation_engine.h"
#include "platform/ui/layers/timing_function.h"
#include "platform/ui/layers/transaction.h"
#include "platform/ui/views/screen.h"

namespace courier::map {

namespace g = platform::graphics;
namespace ui = platform::ui;

namespace {

// Bubble heights without a content view: 44 for a title alone, 52 with a subtitle. A content
// view's height gets 24 added instead.
constexpr double kTitleOnlyHeight = 44;
constexpr double kSubtitleHeight = 52;
constexpr double kContentExtraHeight = 24;
constexpr double kTitleHeight = 21;
constexpr double kSubtitleLabelHeight = 15;
constexpr double kTitleTopWithSubtitle = 4;
constexpr double kTitleTopAlone = 11;
constexpr double kSubtitleTop = 28;
constexpr double kContentTop = 12;
constexpr double kInnerMargin = 12;
constexpr double kBothAccessoriesExtra = 7;
// Stores on each animation whether it presents or dismisses, so the shared start and stop hooks
// can tell the two apart.
constexpr const char* kPresentingKey = "presenting";

float roundHalfAway(float value) { return std::round(value); }

// Forwards the callout's animation hooks without keeping the callout alive
// (its layer keeps the present animation, which keeps this proxy).
class CalloutAnimationProxy : public ui::AnimationDelegate {
 public:
  explicit CalloutAnimationProxy(std::weak_ptr<DZCalloutView> callout) : callout_(std::move(callout)) {}
  void animationDidStart(ui::Animation& animation) override {
    if (auto callout = callout_.lock()) callout->animationDidStart(animation);
  }
  void animationDidStop(ui::Animation& animation, bool finished) override {
    if (auto callout = callout_.lock()) callout->animationDidStop(animation, finished);
  }

 private:
  std::weak_ptr<DZCalloutView> callout_;
};

// Zero width at first; sizeThatFits measures the text and layoutSubviews sets the width.
std::shared_ptr<ui::Label> makeLabel(double height, double fontSize) {
  auto label = ui::View::create<ui::Label>(g::Rect{{0, 0}, {0, height}});
  label->setFont(g::Font::systemFont(fontSize));
  label->setTextColor(g::Color{0, 0, 0, 1});
  label->setBackgroundColor(g::Color{0, 0, 0, 0});
  label->setOpaque(false);
  return label;
}

}  // namespace

std::shared_ptr<DZCalloutView> DZCalloutView::platformCalloutView() { return ui::View::create<DZCalloutView>(); }

void DZCalloutView::initWithFrame(const g::Rect& frame) {
  ui::View::initWithFrame(frame);
  // Defaults are an arrow pointing down, a bounce to present and a fade to dismiss.
  permittedArrowDirection_ = DZCalloutArrowDirectionDown;
  presentAnimation_ = DZCalloutAnimationBounce;
  dismissAnimation_ = DZCalloutAnimationFade;
  setBackgroundColor(g::Color{0, 0, 0, 0});
  containerView_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
  // The button keeps its actions and the callout keeps the button, so the actions capture a weak
  // pointer to avoid a cycle.
  const std::weak_ptr<ui::View> weak = sharedView();
  // Wraps a member function into a button action that runs only while the callout is still alive.
  const auto call = [weak](void (DZCalloutView::*method)()) {
    return [weak, method](ui::Control&) {
      if (auto self = std::static_pointer_cast<DZCalloutView>(weak.lock())) ((*self).*method)();
    };
  };
  // Touch down or dragging back inside highlights the bubble. Leaving, lifting or cancelling
  // clears the highlight, and lifting inside also counts as a click.
  containerView_->addAction(call(&DZCalloutView::highlightIfNecessary),
                            ui::kControlEventTouchDown | ui::kControlEventTouchDragInside);
  containerView_->addAction(call(&DZCalloutView::unhighlightIfNecessary),
                            ui::kControlEventTouchDragOutside | ui::kControlEventTouchUpInside |
                                ui::kControlEventTouchUpOutside | ui::kControlEventTouchCancel);
  containerView_->addAction(call(&DZCalloutView::calloutClicked), ui::kControlEventTouchUpInside);
  // The proxy becomes the delegate of every animation this callout adds.
  animationProxy_ = std::make_shared<CalloutAnimationProxy>(std::static_pointer_cast<DZCalloutView>(sharedView()));
}

const std::shared_ptr<DZCalloutBackgroundView>& DZCalloutView::backgroundView() {
  if (!backgroundView_) backgroundView_ = ui::View::create<DZCalloutMaskedBackgroundView>();
  return backgroundView_;
}

ui::Label& DZCalloutView::titleLabel() const {
  // Created on first use, even from const methods. The title is 17-point text 21 tall, and the
  // subtitle is 12-point text 15 tall.
  if (!titleLabel_) titleLabel_ = makeLabel(kTitleHeight, 17);
  return *titleLabel_;
}

ui::Label& DZCalloutView::subtitleLabel() const {
  if (!subtitleLabel_) subtitleLabel_ = makeLabel(kSubtitleLabelHeight, 12);
  return *subtitleLabel_;
}

std::shared_ptr<ui::View> DZCalloutView::titleViewOrDefault() const {
  if (titleView_) return titleView_;
  titleLabel();
  return titleLabel_;
}

std::shared_ptr<ui::View> DZCalloutView::subtitleViewOrDefault() const {
  if (subtitleView_) return subtitleView_;
  subtitleLabel();
  return subtitleLabel_;
}

// A subtitle counts when a custom view is set or the text is non-empty. An empty string counts as
// no subtitle.
bool DZCalloutView::hasSubtitle() const { return subtitleView_ || (subtitle_ && !subtitle_->empty()); }

double DZCalloutView::calloutContainerHeight() const {
  // Example: a content view 40 tall gives a bubble 64 tall.
  if (contentView_) return contentView_->frame().size.height + kContentExtraHeight;
  return hasSubtitle() ? kSubtitleHeight : kTitleOnlyHeight;
}

namespace {
// Centres an accessory vertically. Bubble 44 with an accessory 32 tall gives 6, 31 tall gives 6.5,
// which rounds to 7, and an accessory 44 or taller gives 0.
double verticalMargin(const std::shared_ptr<ui::View>& accessory, double bubbleHeight) {
  const double h = accessory ? accessory->frame().size.height : 0;
  if (h >= bubbleHeight) return 0;
  return roundHalfAway(float((bubbleHeight - h) / 2));
}
}  // namespace

double DZCalloutView::leftAccessoryVerticalMargin() const {
  return verticalMargin(leftAccessoryView_, calloutContainerHeight());
}
double DZCalloutView::rightAccessoryVerticalMargin() const {
  return verticalMargin(rightAccessoryView_, calloutContainerHeight());
}
double DZCalloutView::leftAccessoryHorizontalMargin() const {
  // The horizontal margin equals the vertical one, capped at 12. Example: bubble 52 with a 20-tall
  // accessory gives 16, so 12 is used.
  return std::min(leftAccessoryVerticalMargin(), kInnerMargin);
}
double DZCalloutView::rightAccessoryHorizontalMargin() const {
  return std::min(rightAccessoryVerticalMargin(), kInnerMargin);
}
double DZCalloutView::innerContentMarginLeft() const {
  if (!leftAccessoryView_) return kInnerMargin;
  // Example: a 32-wide accessory in a 44 bubble gives 6 + 32 + 12 = 50.
  return leftAccessoryHorizontalMargin() + leftAccessoryView_->frame().size.width + kInnerMargin;
}
double DZCalloutView::innerContentMarginRight() const {
  if (!rightAccessoryView_) return kInnerMargin;
  return rightAccessoryHorizontalMargin() + rightAccessoryView_->frame().size.width + kInnerMargin;
}

g::Size DZCalloutView::sizeThatFits(const g::Size& size) const {
  const double left = innerContentMarginLeft(), right = innerContentMarginRight();
  // One more point is taken off, and the result never goes below 0.
  const double available = std::max(0.0, size.width - (left + right) - 1);
  // The default labels measure the text they will show.
  if (!titleView_) titleLabel().setText(title_.value_or(""));
  if (!subtitleView_) subtitleLabel().setText(subtitle_.value_or(""));
  const double t = titleViewOrDefault()->sizeThatFits(g::Size{available, kTitleHeight}).width;
  const double s = subtitleViewOrDefault()->sizeThatFits(g::Size{available, kSubtitleLabelHeight}).width;
  double width;
  if (contentView_) {
    width = left + right + contentView_->frame().size.width;
  } else if (t < 0.000001 && s < 0.000001) {
    width = (leftAccessoryView_ ? leftAccessoryView_->frame().size.width : 0) +
            (rightAccessoryView_ ? rightAccessoryView_->frame().size.width : 0) + leftAccessoryHorizontalMargin() +
            rightAccessoryHorizontalMargin();
    if (leftAccessoryView_ && rightAccessoryView_) width += kBothAccessoriesExtra;
  } else {
    width = left + right + double(std::max(float(t), float(s)));
  }
  // Clamped to at least kDZCalloutMinimumWidth and then to at most the offered width, so a narrow
  // offer wins over the minimum. Example: margins 12 + 12 and text 100 give 124.
  return g::Size{double(std::min(float(size.width), std::max(float(width), float(kDZCalloutMinimumWidth)))),
                 calloutHeight()};
}

// Returns the per-axis move that brings inner inside outer. If the far edge overflows, that
// negative move wins over the near one. Example: outer x 0 to 320, inner 300 to 350 gives -30, and
// inner -10 to 40 gives +10.
g::Size DZCalloutView::offsetToContainRect(const g::Rect& inner, const g::Rect& outer) {
  const float left = std::max(0.0f, float(g::minX(outer) - g::minX(inner)));
  const float right = std::min(0.0f, float(g::maxX(outer) - g::maxX(inner)));
  const float top = std::max(0.0f, float(g::minY(outer) - g::minY(inner)));
  const float bottom = std::min(0.0f, float(g::maxY(outer) - g::maxY(inner)));
  return g::Size{right != 0 ? right : left, top != 0 ? top : bottom};
}

// An unknown type gives null, and callers then show or remove the callout at once, with no
// animation.
std::shared_ptr<ui::Animation> DZCalloutView::animationWithType(int type, bool presenting) const {
  std::shared_ptr<ui::Animation> animation;
  switch (type) {
    case DZCalloutAnimationBounce: {
      auto fade = ui::BasicAnimation::animationWithKeyPath("opacity");
      fade->setDuration(0.23);
      fade->setTimingFunction(ui::TimingFunction::easeInEaseOut());
      fade->setFromValue(presenting ? 0.0 : 1.0);
      fade->setToValue(presenting ? 1.0 : 0.0);
      auto bounce = ui::BasicAnimation::animationWithKeyPath("transform.scale");
      bounce->setDuration(0.23);
      bounce->setFromValue(presenting ? 0.7 : 1.0);
      bounce->setToValue(presenting ? 1.0 : 0.7);
      bounce->setTimingFunction(ui::TimingFunction(double(0.59367f), double(0.12066f), double(0.18878f),
                                                   double(1.5814f)));
      auto group = ui::AnimationGroup::animation();
      group->setAnimations({fade, bounce});
      group->setDuration(0.23);
      animation = group;
      break;
    }
    case DZCalloutAnimationFade: {
      auto fade = ui::BasicAnimation::animationWithKeyPath("opacity");
      fade->setDuration(1.0 / 3.0);
      fade->setFromValue(presenting ? 0.0 : 1.0);
      fade->setToValue(presenting ? 1.0 : 0.0);
      animation = fade;
      break;
    }
    case DZCalloutAnimationScale: {
      auto scale = ui::BasicAnimation::animationWithKeyPath("transform.scale");
      scale->setDuration(0.1);
      scale->setFromValue(presenting ? 0.0 : 1.0);
      scale->setToValue(presenting ? 1.0 : 0.0);
      animation = scale;
      break;
    }
    default:
      return nullptr;
  }
  // Fill forwards and keeping the animation on the layer hold its end state after it finishes. The
  // dismiss animation is removed explicitly once done, and a later present clears the old
  // "present" animation.
  animation->setValueForKey(kPresentingKey, platform::base::Value(presenting));
  animation->setFillMode(ui::FillMode::Forwards);
  animation->setRemovedOnCompletion(false);
  return animation;
}

void DZCalloutView::rebuildSubviews() {
  // Iterates copies of the subview lists, because removing a view changes the live list.
  for (auto subviews = this->subviews(); const auto& view : subviews) view->removeFromSuperview();
  for (auto subviews = containerView_->subviews(); const auto& view : subviews) view->removeFromSuperview();
  setNeedsDisplay();
  // The background is added first so it lies beneath the container.
  addSubview(backgroundView());
  addSubview(containerView_);
  // A content view replaces the title and subtitle views.
  if (contentView_) {
    containerView_->addSubview(contentView_);
  } else {
    containerView_->addSubview(titleViewOrDefault());
    containerView_->addSubview(subtitleViewOrDefault());
  }
  if (leftAccessoryView_) containerView_->addSubview(leftAccessoryView_);
  if (rightAccessoryView_) containerView_->addSubview(rightAccessoryView_);
}

void DZCalloutView::presentCalloutFromRect(const g::Rect& rect, ui::View& view, ui::View& constrainingView,
                                           bool animated) {
  // Through this path the callout becomes a subview of `view`. Through the layer-only path it
  // becomes a sublayer.
  presentCalloutFromRect(rect, *view.layer(), &view, *constrainingView.layer(), animated);
}

void DZCalloutView::presentCalloutFromRect(const g::Rect& rect, ui::Layer& layer, ui::Layer& constrainingLayer,
                                           bool animated) {
  presentCalloutFromRect(rect, layer, nullptr, constrainingLayer, animated);
}

void DZCalloutView::presentCalloutFromRect(const g::Rect& rect, ui::Layer& layer, ui::View* view,
                                           ui::Layer& constrainingLayer, bool animated) {
  // A callout already on screen is taken down at once, without hooks, before it is shown again.
  if (this->layer()->superlayer()) dismissCalloutAnimated(false);
  this->layer()->removeAnimationForKey("present");

  // The constraining bounds, in the anchor layer's coordinates, are shrunk by the insets and then
  // by kDZCalloutConstrainInset on every side. Example: 320 wide with insets 10 and 10 leaves 300
  // minus twice that inset.
  g::Rect c = constrainingLayer.convertRectTo(constrainingLayer.bounds(), &layer);
  c.origin.x += constrainedInsets_.left;
  c.origin.y += constrainedInsets_.top;
  c.size.width -= constrainedInsets_.left + constrainedInsets_.right;
  c.size.height -= constrainedInsets_.top + constrainedInsets_.bottom;
  c = g::Rect{{c.origin.x + kDZCalloutConstrainInset, c.origin.y + kDZCalloutConstrainInset},
              {c.size.width - 2 * kDZCalloutConstrainInset, c.size.height - 2 * kDZCalloutConstrainInset}};

  rebuildSubviews();
  // The labels get their text before sizing, so they are measured with it.
  titleLabel().setText(title_.value_or(""));
  subtitleLabel().setText(subtitle_.value_or(""));
  // The bubble is one button to a screen reader: named by what it says.
  containerView_->setAccessibilityLabel(title_.value_or(""));
  containerView_->setAccessibilityHint(subtitle_.value_or(""));

  const g::Size size = sizeThatFits(g::Size{c.size.width, calloutHeight()});
  g::Rect frame{this->frame().origin, size};
  setFrame(frame);

  // With Any, the arrow points up only when the space above the rect is smaller than the callout
  // and the space below is larger. Example: 30 above, 400 below and height 57 point the arrow up.
  if (permittedArrowDirection_ == DZCalloutArrowDirectionUp) {
    currentArrowDirection_ = DZCalloutArrowDirectionUp;
  } else if (permittedArrowDirection_ == DZCalloutArrowDirectionAny) {
    const double above = g::minY(rect) - g::minY(c);
    const double below = g::maxY(c) - g::maxY(rect);
    currentArrowDirection_ =
        (above < calloutHeight() && below > above) ? DZCalloutArrowDirectionUp : DZCalloutArrowDirectionDown;
  } else {
    currentArrowDirection_ = DZCalloutArrowDirectionDown;
  }
  const bool down = currentArrowDirection_ == DZCalloutArrowDirectionDown;

  // The tip is the rect's horizontal middle, on its top edge for a down arrow or its bottom edge
  // for an up arrow, shifted by calloutOffset_.
  const double tipX = g::midX(rect) + calloutOffset_.x;
  const double tipY = (down ? g::minY(rect) : g::maxY(rect)) + calloutOffset_.y;
  // The bubble is centred on the tip and then clamped into c. Example: tip 20, width 200, c from
  // 10 to 310 gives -80, clamped to 10.
  double x = roundHalfAway(float(tipX - size.width / 2));
  if (x < g::minX(c)) x = g::minX(c);
  if (x > g::maxX(c) - size.width) x = g::maxX(c) - size.width;
  const double unmoved = x;
  // If the tip would fall within kDZCalloutArrowMinimumMargin of a bubble edge, the bubble moves
  // past c so the arrow keeps that margin.
  if (tipX < unmoved + kDZCalloutArrowMinimumMargin) x = tipX - kDZCalloutArrowMinimumMargin;
  if (tipX > unmoved + size.width - kDZCalloutArrowMinimumMargin) x = tipX - size.width + kDZCalloutArrowMinimumMargin;

  // The callout joins the hierarchy before the tip is converted into its layer's coordinates.
  if (view) {
    view->addSubview(sharedView());
  } else {
    layer.addSublayer(this->layer());
  }
  // With a down arrow the bubble sits above the tip. With an up arrow it hangs below it.
  double y = down ? tipY - calloutHeight() : tipY;
  setFrame(g::Rect{{x, y}, size});

  // The tip, in the callout's own coordinates, becomes the arrow point and the anchor point, so
  // the scale animations grow from the tip. Changing the anchor point moves the frame, so the
  // frame is set again.
  const g::Point tip = layer.convertPointTo(g::Point{tipX, tipY}, this->layer().get());
  backgroundView()->setArrowPoint(tip);
  this->layer()->setAnchorPoint(g::Point{tip.x / size.width, tip.y / size.height});
  setFrame(g::Rect{{x, y}, size});

  const double scale = ui::Screen::mainScreen().scale();
  // Snaps the origin down to the pixel grid. Example: at scale 2, x 10.3 becomes floor(20.6) / 2 =
  // 10.
  x = std::floor(float(x * scale)) / scale;
  y = std::floor(float(y * scale)) / scale;
  setFrame(g::Rect{{x, y}, size});
  setNeedsLayout();
  // Lays out now so the mask below is built from views already in place.
  layoutIfNeeded();

  // The move needed for the bubble and rect together to fit inside c. The delegate is asked for a
  // delay only when that move is non-zero.
  const g::Size shift = offsetToContainRect(g::unionRect(this->frame(), rect), c);
  popupCancelled_ = false;
  double delay = 0;
  if (delegate_ && delegate_->answersDelayForReposition() && (shift.width != 0 || shift.height != 0)) {
    delay = delegate_->calloutViewDelayForRepositionWithSize(*this, shift);
  }
  // A dismissal during the delegate's callback sets popupCancelled_, and presentation stops here.
  if (popupCancelled_) return;

  containerView_->layer()->setMask(backgroundView()->contentMask());
  // The callout stays hidden until animationDidStart shows it, and is shown at once when there is
  // no animation.
  setHidden(true);
  std::shared_ptr<ui::Animation> animation = animationWithType(presentAnimation_, true);
  if (!animation) {
    setHidden(false);
    return;
  }
  if (!animated) {
    // Instant, yet the appear hooks still run. The group's members are
    // shortened too: clipped to the group they would stay at their start
    // (transparent, shrunk).
    animation->setDuration(0.0000001);
    if (auto* group = dynamic_cast<ui::AnimationGroup*>(animation.get())) {
      for (const auto& member : group->animations()) member->setDuration(0.0000001);
    }
  }
  // The delay lets the delegate reposition before the callout appears.
  animation->setBeginTime(ui::currentMediaTime() + delay);
  animation->setDelegate(animationProxy_);
  this->layer()->addAnimation(animation, "present");
}

void DZCalloutView::dismissCalloutAnimated(bool animated) {
  // Clearing both keys stops any running animation. popupCancelled_ stops a presentation still
  // waiting on the delegate.
  layer()->removeAnimationForKey("present");
  layer()->removeAnimationForKey("dismiss");
  popupCancelled_ = true;
  if (!animated) {
    // An immediate removal calls no disappear hooks.
    removeFromParent();
    return;
  }
  std::shared_ptr<ui::Animation> animation = animationWithType(dismissAnimation_, false);
  if (!animation) {
    removeFromParent();
    return;
  }
  animation->setDelegate(animationProxy_);
  layer()->addAnimation(animation, "dismiss");
}

void DZCalloutView::removeFromParent() {
  if (superview()) {
    removeFromSuperview();
    return;
  }
  // A callout hosted only by a layer is removed with actions disabled, so its removal is not
  // animated implicitly.
  ui::Transaction::begin();
  ui::Transaction::setDisableActions(true);
  layer()->removeFromSuperlayer();
  ui::Transaction::commit();
}

void DZCalloutView::layoutSubviews() {
  const g::Rect b = bounds();
  containerView_->setFrame(b);
  backgroundView()->setFrame(b);
  // An arrow pointing up takes the top 13 points, so all content moves down by that much.
  const double dy = currentArrowDirection_ == DZCalloutArrowDirectionUp ? kDZCalloutArrowHeight : 0;
  const double left = innerContentMarginLeft(), right = innerContentMarginRight();
  const double width = b.size.width - left - right;
  auto titleView = titleViewOrDefault();
  // The title starts at 4 with a subtitle and at 11 without one. The subtitle view is always
  // placed at 28.
  titleView->setFrame(g::Rect{{left, dy + (hasSubtitle() ? kTitleTopWithSubtitle : kTitleTopAlone)},
                              {width, titleView->frame().size.height}});
  auto subtitleView = subtitleViewOrDefault();
  subtitleView->setFrame(g::Rect{{left, dy + kSubtitleTop}, {width, subtitleView->frame().size.height}});
  if (leftAccessoryView_) {
    frame::setOrigin(*leftAccessoryView_, g::Point{leftAccessoryHorizontalMargin(), dy + leftAccessoryVerticalMargin()});
  }
  if (rightAccessoryView_) {
    frame::setOrigin(*rightAccessoryView_,
                     g::Point{b.size.width - rightAccessoryHorizontalMargin() - frame::width(*rightAccessoryView_),
                              dy + rightAccessoryVerticalMargin()});
  }
  if (contentView_) frame::setOrigin(*contentView_, g::Point{left, dy + kContentTop});
}

bool DZCalloutView::supportsHighlighting() const {
  // Highlighting needs a delegate that handles clicks. An optional shouldHighlight answer can
  // still refuse it.
  if (!delegate_ || !delegate_->answersClicked()) return false;
  if (delegate_->answersShouldHighlight()) return delegate_->calloutViewShouldHighlight(const_cast<DZCalloutView&>(*this));
  return true;
}

void DZCalloutView::highlightIfNecessary() {
  if (supportsHighlighting()) backgroundView()->setHighlighted(true);
}

void DZCalloutView::unhighlightIfNecessary() {
  if (supportsHighlighting()) backgroundView()->setHighlighted(false);
}

void DZCalloutView::calloutClicked() {
  if (delegate_ && delegate_->answersClicked()) delegate_->calloutViewClicked(*this);
}

void DZCalloutView::animationDidStart(ui::Animation& animation) {
  const bool presenting = animation.valueForKey(kPresentingKey).boolValue();
  // Presenting calls willAppear and then unhides the view hidden during setup. Dismissing only
  // calls willDisappear.
  if (presenting) {
    if (delegate_) delegate_->calloutViewWillAppear(*this);
    setHidden(false);
  } else if (delegate_) {
    delegate_->calloutViewWillDisappear(*this);
  }
}

void DZCalloutView::animationDidStop(ui::Animation& animation, bool finished) {
  // An animation that is interrupted, for example removed by key, triggers no hooks.
  if (!finished) return;
  const bool presenting = animation.valueForKey(kPresentingKey).boolValue();
  if (presenting) {
    if (delegate_) delegate_->calloutViewDidAppear(*this);
    return;
  }
  // A finished dismissal removes the view and drops the kept dismiss animation, which would
  // otherwise leave it transparent when shown again, and then calls didDisappear.
  removeFromParent();
  layer()->removeAnimationForKey("dismiss");
  if (delegate_) delegate_->calloutViewDidDisappear(*this);
}

}  // namespace courier::map

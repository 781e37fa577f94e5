/*
 * PVHud is a heads-up view with optional title and message labels around a central content area.
 * The content area shows a spinner, a progress view, a custom image or animation, or a completion
 * image supplied by the delegate. Setters record state and set `needsUpdate_`. `updateAnimated`
 * and `buildHUDAnimated` then call `applyLayoutFrames`, which recomputes frames through
 * `updateLayoutFrames` only when flagged, fills the labels, sizes and positions the HUD and places
 * the subviews. Subviews are created on first access by their getters. Animation blocks and
 * callbacks hold a weak pointer from `sharedHud`, so a HUD freed mid-animation is not touched.
 */
#include "ui/hud/pv_hud.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/font.h"
#include "platform/graphics/path.h"
#include "platform/graphics/text.h"
#include "platform/ui/content_views/activity_indicator_view.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/layers/animation.h"
#include "platform/ui/layers/timing_function.h"
#include "platform/ui/layers/transaction.h"
#include "ui/hud/pv_radial_progress_view.h"

namespace courier::hud {

namespace g = platform::graphics;
namespace ui = platform::ui;

namespace {

constexpr ui::AutoresizingMask kFlexibleMargins =
    ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleRightMargin |
    ui::kAutoresizingFlexibleTopMargin | ui::kAutoresizingFlexibleBottomMargin;
constexpr ui::AutoresizingMask kFlexibleSize =
    ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight;

// Trial widths of the text measures, and the limits of the label width.
constexpr double kTrialWidths[] = {150, 175, 200, 225, 250, 275};
// Height allowed when measuring, large enough that wrapped text is not cut short while trying
// widths.
constexpr double kMeasureHeightLimit = 500;
// The label width used for both labels is clamped between these two values.
constexpr double kMinimumLabelWidth = 150;
constexpr double kMaximumLabelWidth = 300;
// Side of the square content area while a custom image or animation shows.
constexpr double kCustomImageSide = 150;
// Loop duration used when `animationLoopDuration_` is zero or negative.
constexpr double kDefaultLoopDuration = 0.5;

// Labels wrap without a line limit, centre their text, keep a clear background and carry a black
// shadow offset one point upward. Flexible side margins keep them centred as the HUD resizes.
void styleLabel(ui::Label& label, const char* fontName, g::Color color) {
  label.setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin |
                            ui::kAutoresizingFlexibleRightMargin);
  label.setNumberOfLines(0);
  label.setLineBreakMode(g::LineBreakMode::WordWrap);
  label.setTextAlignment(g::TextAlignment::Center);
  label.setBackgroundColor(std::nullopt);
  label.setFont(g::Font::named(fontName, kPVHudFontSize));
  label.setTextColor(color);
  label.setShadowColor(g::kBlackColor);
  label.setShadowOffset({0, -1});
}

// Compares image to view size per axis; a view dimension of zero counts as an infinite ratio. When
// smaller on both axes, the image is shown unscaled; when larger on both, it is fitted; otherwise,
// including an exact 1, it fills. For example, a 100 x 300 image in a 150 x 150 view gives ratios
// 0.67 and 2, so ScaleAspectFill.
ui::ContentMode contentModeForImage(const g::Image& image, const ui::View& view) {
  const g::Size viewSize = view.bounds().size;
  const double rw = viewSize.width > 0 ? image.size().width / viewSize.width : INFINITY;
  const double rh = viewSize.height > 0 ? image.size().height / viewSize.height : INFINITY;
  if (rw < 1 && rh < 1) return ui::ContentMode::Center;
  if (rw > 1 && rh > 1) return ui::ContentMode::ScaleAspectFit;
  return ui::ContentMode::ScaleAspectFill;
}

// Runs `changes` with implicit layer actions off.
template <class F>
void withoutActions(F&& changes) {
  // Both the transaction flag and `performWithoutAnimation` are needed, so that neither implicit
  // layer actions nor view animations apply to `changes`.
  ui::Transaction::begin();
  ui::Transaction::setDisableActions(true);
  ui::View::performWithoutAnimation(changes);
  ui::Transaction::commit();
}

// The fade is added under a fixed key, so adding it again replaces the previous fade on that layer
// instead of stacking.
void addTextFade(ui::Layer& layer) {
  auto fade = ui::Transition::animation();
  fade->setType(ui::TransitionType::Fade);
  fade->setDuration(0.15);
  fade->setTimingFunction(ui::TimingFunction::easeOut());
  layer.addAnimation(fade, kPVHudChangeTextTransitionKey);
}

}  // namespace

// The HUD starts indeterminate with `needsUpdate_` set, so the first apply computes frames. The
// radial view is the default progress class.
void PVHud::initWithFrame(const g::Rect& frame) {
  View::initWithFrame(frame);
  needsUpdate_ = true;
  indeterminate_ = true;
  applyInitialDisplayAttributes();
  setIsAccessibilityElement(true);
  progressViewClass_ = PVProgressViewClass::of<PVRadialProgressView>();
}

// Also re-applied when the HUD is first placed offscreen, restoring these looks on a reused HUD.
void PVHud::applyInitialDisplayAttributes() {
  setBackgroundColor(g::whiteColor(0.0, 0.75));
  layer()->setShadowColor(g::kBlackColor);
  layer()->setShadowOpacity(0.5);
  layer()->setShadowRadius(15.0);
  layer()->setCornerRadius(10.0);
  setAutoresizingMask(kFlexibleMargins);
}

// --- Subviews ---

const std::shared_ptr<ui::Label>& PVHud::titleLabel() {
  if (!titleLabel_) {
    titleLabel_ = View::create<ui::Label>();
    styleLabel(*titleLabel_, kPVHudTitleFontName, g::kWhiteColor);
    addSubview(titleLabel_);
  }
  return titleLabel_;
}

const std::shared_ptr<ui::Label>& PVHud::statusLabel() {
  if (!statusLabel_) {
    statusLabel_ = View::create<ui::Label>();
    styleLabel(*statusLabel_, kPVHudStatusFontName, g::whiteColor(0.9, 0.95));
    addSubview(statusLabel_);
  }
  return statusLabel_;
}

const std::shared_ptr<ui::View>& PVHud::progressViewContainer() {
  if (!progressViewContainer_) {
    // The container is created at whatever `contentAreaFrame_` holds at first access; later
    // layouts set its frame again.
    progressViewContainer_ = View::create<ui::View>(contentAreaFrame_);
    progressViewContainer_->setBackgroundColor(std::nullopt);
    addSubview(progressViewContainer_);
  }
  return progressViewContainer_;
}

const std::shared_ptr<ui::ImageView>& PVHud::imageView() {
  if (!imageView_) {
    const auto& container = progressViewContainer();
    imageView_ = View::create<ui::ImageView>(container->bounds());
    imageView_->setAutoresizingMask(kFlexibleSize);
    imageView_->setContentMode(ui::ContentMode::Center);
    container->addSubview(imageView_);
  }
  return imageView_;
}

const std::shared_ptr<ui::ActivityIndicatorView>& PVHud::activityIndicator() {
  if (!activityIndicator_) {
    // The spinner is not added to any view here; `layoutContentArea` puts it in the container when
    // indeterminate.
    activityIndicator_ = ui::ActivityIndicatorView::create(ui::ActivityIndicatorViewStyle::WhiteLarge);
    activityIndicator_->setAutoresizingMask(kFlexibleMargins);
    activityIndicator_->setHidesWhenStopped(true);
  }
  return activityIndicator_;
}

std::shared_ptr<ui::View> PVHud::progressView() {
  // Without a class, no view is made, and whatever `progressView_` already holds (possibly null)
  // is returned.
  if (progressViewClass_.isNull()) return progressView_;
  // A view of another class, or no view, is replaced by a new one of the current class sized to
  // the container.
  if (!progressViewClass_.isClassOf(progressView_.get())) {
    const auto& container = progressViewContainer();
    progressView_ = progressViewClass_.make(container->bounds());
    // `make` can yield null, in which case nothing is added and null is returned.
    if (progressView_) {
      progressView_->setAutoresizingMask(kFlexibleSize);
      container->addSubview(progressView_);
    }
  }
  return progressView_;
}

PVProgressView* PVHud::progressViewInterface() {
  // Null when there is no progress view or it does not implement PVProgressView; `setProgress`
  // then only stores the value.
  return dynamic_cast<PVProgressView*>(progressView().get());
}

// --- State ---

void PVHud::setProgressViewClass(PVProgressViewClass cls) {
  progressViewClass_ = std::move(cls);
  // With no class there is nothing to show determinate progress, so the HUD falls back to the
  // spinner.
  if (progressViewClass_.isNull()) setIndeterminate(true);
}

void PVHud::setDisplayStyle(PVProgressHUDDisplayStyle style) {
  displayStyle_ = style;
  if (style == PVProgressHUDDisplayStyle::Plain) {
    // Plain clears the border. Bordered sets a white 2-point border; any other style leaves the
    // border as it was.
    layer()->setBorderWidth(0);
  } else if (style == PVProgressHUDDisplayStyle::Bordered) {
    layer()->setBorderColor(g::kWhiteColor);
    layer()->setBorderWidth(2.0);
  }
}

void PVHud::setProgressStyle(PVProgressHUDProgressStyle style) {
  progressStyle_ = style;
  setIndeterminate(style == PVProgressHUDProgressStyle::Indeterminate);
}

void PVHud::setIndeterminate(bool indeterminate) {
  // Setting the same value does not mark a relayout.
  if (indeterminate_ == indeterminate) return;
  indeterminate_ = indeterminate;
  needsUpdate_ = true;
}

void PVHud::setProgress(double progress) { setProgress(progress, true); }

void PVHud::setProgress(double progress, bool animated) {
  progress_ = progress;
  PVProgressView* view = progressViewInterface();
  if (view == nullptr) return;
  // The callback holds only a weak pointer so a pending progress animation does not keep the HUD
  // alive.
  std::weak_ptr<PVHud> weak = sharedHud();
  view->setProgress(progress, animated, [weak, progress](bool finished) {
    auto self = weak.lock();
    // The delegate is told only when the animation finished and the progress reached 1.0 or more;
    // an interrupted or partial animation stays silent.
    if (!self || !finished || progress < 1.0) return;
    if (auto* delegate = self->delegate()) delegate->hudDidCompleteProgress(*self);
  });
}

void PVHud::setTitleText(Text text) {
  // Equal text is ignored, so repeating an update neither relayouts nor rewrites the accessibility
  // texts.
  if (text == titleText_) return;
  titleText_ = std::move(text);
  needsUpdate_ = true;
  updateAccessibilityTexts();
}

void PVHud::setMessageText(Text text) {
  if (text == messageText_) return;
  messageText_ = std::move(text);
  needsUpdate_ = true;
  updateAccessibilityTexts();
}

void PVHud::updateAccessibilityTexts() {
  if (titleText_) {
    setAccessibilityLabel(*titleText_);
    setAccessibilityHint(messageText_.value_or(""));
  } else {
    setAccessibilityLabel(messageText_.value_or(""));
    // The message is the label now; a hint left from before would say it
    // again, or say what no longer shows.
    setAccessibilityHint("");
  }
}

bool PVHud::hasCustomImage() const { return !image_.isNull() || !animationImages_.empty(); }

// --- Updates ---

void PVHud::updateTitle(Text title, Text message, bool animated) {
  // Both setters only mark state; the single `updateAnimated` call afterwards does one layout for
  // both.
  setMessageText(std::move(message));
  setTitleText(std::move(title));
  updateAnimated(animated);
}

void PVHud::updateTitle(Text title, bool animated) {
  setTitleText(std::move(title));
  updateAnimated(animated);
}

void PVHud::updateMessage(Text message, bool animated) {
  setMessageText(std::move(message));
  updateAnimated(animated);
}

void PVHud::updateAnimated(bool animated, Completion completion) {
  if (animated) {
    std::weak_ptr<PVHud> weak = sharedHud();
    // Animated, the frames are applied inside a 0.25 s linear animation and `completion` is handed
    // to it. Unanimated, `completion(true)` runs synchronously after layout.
    View::animate(
        0.25, 0, ui::kAnimationOptionCurveLinear,
        [weak] {
          if (auto self = weak.lock()) self->applyLayoutFrames();
        },
        std::move(completion));
    return;
  }
  applyLayoutFrames();
  if (completion) completion(true);
}

void PVHud::buildHUDAnimated(bool animated) {
  if (animated) {
    std::weak_ptr<PVHud> weak = sharedHud();
    // Re-enters itself with `animated` false inside a 0.35 s animation block, so the same layout
    // path runs either way.
    View::animate(0.35, [weak] {
      if (auto self = weak.lock()) self->buildHUDAnimated(false);
    });
    return;
  }
  applyLayoutFrames();
}

// --- Measures ---

g::Size PVHud::titleLabelSizeForTitleText() {
  // Tries the widths from 150 to 275 until the title takes at most two lines, counted as measured
  // height over single-line height. For example, 60 over 20 is 3 lines, so the next width is
  // tried. If none fits, the 275 measure is kept; empty text or a zero line height stops at 150.
  const std::string text = titleText_.value_or("");
  const g::Font& font = titleLabel()->font();
  const double lineHeight = g::textSize(text, font).height;
  g::Size measured;
  for (double width : kTrialWidths) {
    measured = g::measureText(text, font, {width, kMeasureHeightLimit}, g::LineBreakMode::WordWrap).size;
    if (lineHeight <= 0 || std::trunc(measured.height / lineHeight) <= 2) break;
  }
  return measured;
}

g::Size PVHud::statusSizeForMessageText() {
  const std::string text = messageText_.value_or("");
  const g::Font& font = statusLabel()->font();
  g::Size measured;
  for (double width : kTrialWidths) {
    // Widens until the block is at least 35 points wider than tall. For example, 150 x 130 fails,
    // since 150 < 165. The last width's measure is kept if none passes.
    measured = g::measureText(text, font, {width, kMeasureHeightLimit}, g::LineBreakMode::WordWrap).size;
    if (measured.width >= measured.height + 35) break;
  }
  return measured;
}

g::Size PVHud::layoutContentAreaForCurrentState() {
  // A custom image gets the fixed square only while no completion state is pending; a pending
  // Error or Success takes over below.
  if (hasCustomImage() && completionState_ == PVProgressHUDCompletionState::None) {
    return {kCustomImageSide, kCustomImageSide};
  }
  if (completionState_ == PVProgressHUDCompletionState::Error ||
      completionState_ == PVProgressHUDCompletionState::Success) {
    auto* d = delegate();
    // The content area takes the size of the delegate's completion image, or zero size without a
    // delegate.
    return d != nullptr ? d->hudImageForCompletionState(*this, completionState_).size() : g::Size{};
  }
  // Reading `frame` through the getter creates the spinner if needed, so its size is always
  // available.
  if (indeterminate_) return activityIndicator()->frame().size;
  // A determinate progress view asks its class for a size between 40 x 40 and 200 x 200.
  return progressViewClass_.sizeThatFitsSize({40, 40}, {200, 200});
}

// --- Layout ---

void PVHud::updateLayoutFrames() {
  // All three frames start from zero, so an absent label contributes nothing to the unions below.
  titleFrame_ = statusFrame_ = contentAreaFrame_ = g::kRectZero;
  g::Size titleSize, statusSize;
  if (titleText_) {
    titleSize = titleLabelSizeForTitleText();
    titleFrame_ = {{kPVHudMargin, kPVHudMargin}, titleSize};
  }
  contentAreaFrame_ = {{0, g::maxY(titleFrame_) + kPVHudMargin}, layoutContentAreaForCurrentState()};
  // Without a title, `maxY` of the zero title frame is 0, so the content starts two margins down
  // instead of one.
  if (!titleText_) contentAreaFrame_.origin.y += kPVHudMargin;
  if (messageText_) {
    statusSize = statusSizeForMessageText();
    statusFrame_ = {{kPVHudMargin, g::maxY(contentAreaFrame_) + kPVHudMargin}, statusSize};
  }

  // The wider label's width clamped to 150–300. For example, title 120 and status 180 give 180;
  // 350 gives 300; 90 gives 150.
  const double labelWidth = std::max(
      std::min(std::max(titleSize.width, statusSize.width), kMaximumLabelWidth), kMinimumLabelWidth);
  if (titleText_) {
    titleFrame_.size.width = labelWidth;
    titleFrame_ = g::integral(titleFrame_);
  }
  if (messageText_) {
    statusFrame_.size.width = labelWidth;
    statusFrame_ = g::integral(statusFrame_);
  }

  // The content area starts at x 0 while the labels start at the margin, so `w` is the larger of
  // margin plus label width and the content width. Both labels are then stretched to `w`.
  const g::Rect finalBounds = g::unionRect(g::unionRect(titleFrame_, contentAreaFrame_), statusFrame_);
  const double w = finalBounds.size.width;
  titleFrame_.origin.x = kPVHudMargin;
  titleFrame_.size.width = w;
  statusFrame_.origin.x = kPVHudMargin;
  statusFrame_.size.width = w;
  // Centres the content under the labels, shifted by the margin that the labels' origin carries.
  contentAreaFrame_.origin.x = w / 2 - contentAreaFrame_.size.width / 2 + kPVHudMargin;
  titleFrame_ = g::integral(titleFrame_);
  statusFrame_ = g::integral(statusFrame_);
  contentAreaFrame_ = g::integral(contentAreaFrame_);

  // This also consumes `completionState_`, so the layout is marked done only after the content is
  // in place.
  layoutContentArea();
  needsUpdate_ = false;
}

void PVHud::applyLayoutFrames() {
  if (needsUpdate_) updateLayoutFrames();

  // With no title, the message takes the title font so it reads as the heading.
  statusLabel()->setFont(
      g::Font::named(titleText_ ? kPVHudStatusFontName : kPVHudTitleFontName, kPVHudFontSize));
  // The fades are added before the texts change, so each change cross-fades instead of snapping.
  addTextFade(*titleLabel()->layer());
  addTextFade(*statusLabel()->layer());
  titleLabel()->setText(titleText_.value_or(""));
  statusLabel()->setText(messageText_.value_or(""));

  const g::Rect finalBounds = g::unionRect(g::unionRect(titleFrame_, contentAreaFrame_), statusFrame_);
  // A zero frame means the HUD was never placed, so it starts above the screen; otherwise its
  // centre is kept.
  if (frame() == g::kRectZero) {
    frameInitialHUDPositionOffscreen(finalBounds);
  } else {
    frameHUDPositionPreservingCenter(finalBounds);
  }

  titleLabel()->setFrame(titleFrame_);
  statusLabel()->setFrame(statusFrame_);
  progressViewContainer()->setFrame(contentAreaFrame_);
  // The shadow path follows the current rounded bounds, so the shadow matches the resized HUD.
  layer()->setShadowPath(g::Path::roundedRect(bounds(), layer()->cornerRadius()));
}

void PVHud::frameInitialHUDPositionOffscreen(const g::Rect& finalBounds) {
  auto* d = delegate();
  const g::Point c = d != nullptr ? d->hudCenterPointForDisplay(*this) : g::Point{};
  const double w = finalBounds.size.width, h = finalBounds.size.height;
  // The x position centres the HUD on the delegate's point (or 0 without one). A y of -2h puts the
  // whole HUD above the top edge. The negative inset then grows the frame by one margin on every
  // side.
  const g::Rect r{{std::round(c.x - w / 2), std::round(-2 * h)}, {w, h}};
  setFrame(g::integral(g::inset(r, -kPVHudMargin, -kPVHudMargin)));
  applyInitialDisplayAttributes();
}

void PVHud::frameHUDPositionPreservingCenter(const g::Rect& finalBounds) {
  auto* d = delegate();
  // A visible HUD re-centres on the delegate's point; otherwise it keeps its current centre.
  const g::Point c = (visible_ && d != nullptr) ? d->hudCenterPointForDisplay(*this) : center();
  const g::Point anchor = layer()->anchorPoint();
  const double w = finalBounds.size.width, h = finalBounds.size.height;
  // The origin follows the layer's anchor point. With anchor (0.5, 0.5) this is centre minus half
  // the size, and the 10 * (0.5 - anchor.y) term is zero. With anchor y 0, the term moves the HUD
  // down 5 points.
  const g::Rect r{{std::round(c.x - w * anchor.x), std::round(c.y - h * anchor.y + 10 * (0.5 - anchor.y))},
                  {w, h}};
  setFrame(g::integral(g::inset(r, -kPVHudMargin, -kPVHudMargin)));
}

void PVHud::layoutContentArea() {
  const auto& container = progressViewContainer();
  container->setFrame(contentAreaFrame_);
  const auto& images = imageView();
  // The image view shows only for a custom image, and the progress view only when determinate.
  images->setHidden(!hasCustomImage());
  if (auto pv = progressView()) pv->setHidden(indeterminate_);

  if (completionState_ != PVProgressHUDCompletionState::None) {
    auto* d = delegate();
    const g::Image image = d != nullptr ? d->hudImageForCompletionState(*this, completionState_) : g::Image{};
    std::weak_ptr<PVHud> weak = sharedHud();
    // A pending completion state cross-dissolves the container, over 0.15 s, to the delegate's
    // image, stopping any animation, spinner and progress view. The image is captured before
    // `completionState_` is reset below.
    View::transition(
        container, 0.15,
        ui::kAnimationOptionTransitionCrossDissolve | ui::kAnimationOptionBeginFromCurrentState |
            ui::kAnimationOptionAllowAnimatedContent,
        [weak, image] {
          auto self = weak.lock();
          if (!self) return;
          withoutActions([&] {
            const auto& iv = self->imageView();
            iv->stopAnimating();
            iv->setContentMode(contentModeForImage(image, *iv));
            self->activityIndicator()->stopAnimating();
            if (auto pv = self->progressView()) pv->setHidden(true);
            iv->setImage(image);
            iv->setHidden(false);
          });
        });
  } else {
    withoutActions([&] {
      // Animation images take precedence over the single `image_`, which is cleared so it does not
      // show between frames.
      if (!animationImages_.empty()) {
        images->setImage({});
        images->setAnimationImages(animationImages_);
        activityIndicator()->stopAnimating();
        images->setAnimationDuration(animationLoopDuration_ > 0 ? animationLoopDuration_
                                                                : kDefaultLoopDuration);
        images->setContentMode(ui::ContentMode::ScaleAspectFit);
        images->startAnimating();
      } else if (!image_.isNull()) {
        images->setAnimationImages({});
        images->setImage(image_);
        activityIndicator()->stopAnimating();
        // A still image gets the content mode that suits its size against the view.
        images->setContentMode(contentModeForImage(image_, *images));
      } else {
        images->setHidden(true);
        if (indeterminate_) {
          activityIndicator()->startAnimating();
          images->setImage({});
          images->setAnimationImages({});
          // Here the spinner joins the container, which is the only place it is added to a view.
          container->addSubview(activityIndicator());
        } else {
          activityIndicator()->stopAnimating();
        }
      }
    });
  }
  // The completion state is consumed by this layout; the next layout reverts to the normal content
  // unless the state is set again.
  completionState_ = PVProgressHUDCompletionState::None;
}

void PVHud::didMoveToWindow() {
  // Acts only on removal from a window. The members are read directly rather than through the
  // getters, so nothing is created just to be stopped.
  if (window()) return;
  if (activityIndicator_) activityIndicator_->stopAnimating();
  if (imageView_) imageView_->stopAnimating();
}

void PVHud::prepareForReuse() {
  titleLabel()->setText("");
  statusLabel()->setText("");
  imageView()->setImage({});
  imageView()->setAnimationImages({});
  // Resetting progress through `setProgress` also moves an existing progress view back to zero.
  setProgress(0.0, true);
  layer()->setTransform(g::kTransform3DIdentity);
  layer()->setOpacity(1.0);
  completionState_ = PVProgressHUDCompletionState::None;
  // With `visible_` false, the next positioning keeps the current centre instead of asking the
  // delegate.
  visible_ = false;
}

}  // namespace courier::hud

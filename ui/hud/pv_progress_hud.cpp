#include "ui/hud/pv_progress_hud.h"

#include <cmath>
#include <cstdio>

#include "platform/threads/dispatch_queue.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/timer.h"
#include "platform/ui/layers/animation.h"
#include "platform/ui/layers/transaction.h"
#include "platform/ui/views/accessibility.h"
#include "platform/ui/views/accessibility_actions.h"
#include "platform/ui/views/screen.h"
#include "platform/ui/views/tap_gesture_recognizer.h"
#include "ui/hud/pv_linear_progress_view.h"
#include "ui/hud/pv_radial_progress_view.h"
#include "ui/hud/pv_vector_image.h"

namespace courier::hud {

namespace g = platform::graphics;
namespace threads = platform::threads;
namespace ui = platform::ui;

namespace {

constexpr double kCompletionImageSide = 37.0;
constexpr double kOverlayFadeInDuration = 0.25;
constexpr double kOverlayFadeOutDuration = 0.75;
constexpr double kDropOverlayFadeOutDelay = 0.35;
constexpr double kUpdateDuration = 0.1;
constexpr double kProgressCompletionDelay = 0.33;

constexpr ui::AccessibilityTraits kCancelTraits =
    ui::kAccessibilityTraitButton | ui::kAccessibilityTraitAllowsDirectInteraction;

// Rounds in single precision, halves away from zero.
double roundSingle(double value) { return static_cast<double>(std::round(static_cast<float>(value))); }

double fractionalPart(double value) {
  double whole = 0;
  return std::modf(value, &whole);
}

void announceScreenChange(platform::base::Value argument = {}) {
  ui::accessibilityPostNotification(ui::AccessibilityNotification::ScreenChanged, std::move(argument));
}

}  // namespace

// --- Creation ---

std::shared_ptr<PVProgressHUD> PVProgressHUD::sharedHUD() {
  if (!threads::RunLoop::isMainThread()) {
    // Views are made on the main thread; the main thread never waits for
    // this one, so the hop cannot deadlock.
    std::shared_ptr<PVProgressHUD> hud;
    threads::DispatchQueue::main()->sync([&hud] { hud = sharedHUD(); });
    return hud;
  }
  // Lives for the whole process (never destroyed, so no exit-time teardown
  // of views).
  static auto* shared = new std::shared_ptr<PVProgressHUD>(create());
  return *shared;
}

std::shared_ptr<PVProgressHUD> PVProgressHUD::create() { return View::create<PVProgressHUD>(g::kRectZero); }

void PVProgressHUD::initWithFrame(const g::Rect& frame) {
  View::initWithFrame(frame);
  hud_ = PVHud::create();
  hud_->setDelegate(std::static_pointer_cast<PVHudDelegate>(sharedSelf()));
  errorImage_ = PVVectorImage::vectorImageShapeOfType(
      PVVectorShapeType::Cross, {kCompletionImageSide, kCompletionImageSide}, g::whiteColor(1.0, 1.0));
  successImage_ = PVVectorImage::vectorImageShapeOfType(
      PVVectorShapeType::CheckMark, {kCompletionImageSide, kCompletionImageSide}, g::whiteColor(1.0, 1.0));
  setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
}

PVProgressHUD::~PVProgressHUD() {
  if (window_) window_->setHidden(true);
}

// --- Properties ---

g::Color PVProgressHUD::glowColor() {
  if (!glowColor_) glowColor_ = g::kRedColor;
  return *glowColor_;
}

void PVProgressHUD::setCancelBlock(Closure block) {
  cancelBlock_ = std::move(block);
  const ui::AccessibilityTraits traits = hud()->accessibilityTraits();
  hud()->setAccessibilityTraits(cancelBlock_ ? (traits | kCancelTraits) : (traits & ~kCancelTraits));
  if (!cancelBlock_) offerCancelByKey();
}

// Escape works the cancel as a tap on the HUD does (the first asks, the
// second cancels), so it is there for those who work by keyboard; named as
// the question asks, without its question mark.
void PVProgressHUD::offerCancelByKey() {
  const auto& box = hud();
  if (cancelActionName_) ui::removeAccessibilityCustomAction(*box, *cancelActionName_);
  cancelActionName_.reset();
  if (!cancelBlock_) return;
  std::string name = confirmationMessage_.value_or(kPVHudDefaultConfirmationMessage);
  for (const char* mark : {"?", "\uFF1F"}) {
    if (name.ends_with(mark) && name.size() > std::string(mark).size()) name.resize(name.size() - std::string(mark).size());
  }
  std::weak_ptr<PVProgressHUD> weak = weakSelf();
  ui::addAccessibilityCustomAction(*box, {name, [weak] {
                                            auto self = weak.lock();
                                            if (!self || !self->cancelBlock_ || !self->visible_ || self->cancelled_) return false;
                                            self->handleTap();
                                            return true;
                                          },
                                          ui::AccessibilityActionKey::Escape});
  cancelActionName_ = std::move(name);
}

void PVProgressHUD::setProgressCompletion(Closure block) {
  if (!block) {
    progressCompletion_ = nullptr;
    return;
  }
  // Both the box's completion callback and the delayed call after an
  // update may reach it: it runs once and then clears itself.
  std::weak_ptr<PVProgressHUD> weak = weakSelf();
  progressCompletion_ = [block = std::move(block), weak] {
    block();
    if (auto self = weak.lock()) self->progressCompletion_ = nullptr;
  };
}

const std::shared_ptr<PVHud>& PVProgressHUD::hud() {
  if (!hud_) {
    hud_ = PVHud::create();
    hud_->setDelegate(std::static_pointer_cast<PVHudDelegate>(sharedSelf()));
  }
  return hud_;
}

const std::shared_ptr<PVProgressHUDOverlayView>& PVProgressHUD::overlayView() {
  if (!overlayView_) {
    overlayView_ = PVProgressHUDOverlayView::create();
    overlayView_->setAlpha(0.0);
    overlayView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
  }
  return overlayView_;
}

void PVProgressHUD::setImage(g::Image image) {
  image_ = std::move(image);
  hud()->setImage(image_);
}

PVProgressHUD::Text PVProgressHUD::title() { return hud()->titleText(); }
void PVProgressHUD::setTitle(Text title) { hud()->setTitleText(std::move(title)); }
PVProgressHUD::Text PVProgressHUD::status() { return hud()->messageText(); }
void PVProgressHUD::setStatus(Text status) { hud()->setMessageText(std::move(status)); }
double PVProgressHUD::progress() { return hud()->progress(); }

void PVProgressHUD::setProgress(double progress) {
  hud()->setProgress(progress, true);
  char percent[32];
  std::snprintf(percent, sizeof percent, "%i%%", static_cast<int>(progress * 100));
  hud()->setAccessibilityValue(percent);
  // Only a HUD on screen has news: the clean-up after it resets the
  // progress without a word.
  if (visible_) announceScreenChange(hud()->accessibilityLabel() + " " + hud()->accessibilityValue());
}

PVProgressHUDProgressStyle PVProgressHUD::progressStyle() { return hud()->progressStyle(); }

void PVProgressHUD::setProgressStyle(PVProgressHUDProgressStyle style) {
  hud()->setProgressStyle(style);
  switch (style) {
    case PVProgressHUDProgressStyle::Linear:
      setHUDProgressViewClass(PVProgressViewClass::of<PVLinearProgressView>());
      setAccessibilityTraits(accessibilityTraits() | ui::kAccessibilityTraitUpdatesFrequently);
      break;
    case PVProgressHUDProgressStyle::Radial:
      setHUDProgressViewClass(PVProgressViewClass::of<PVRadialProgressView>());
      setAccessibilityTraits(accessibilityTraits() | ui::kAccessibilityTraitUpdatesFrequently);
      break;
    case PVProgressHUDProgressStyle::Indeterminate:
      setHUDProgressViewClass({});
      setAccessibilityTraits(accessibilityTraits() & ~ui::kAccessibilityTraitUpdatesFrequently);
      break;
  }
}

PVProgressViewClass PVProgressHUD::progressViewClass() { return hud()->progressViewClass(); }
void PVProgressHUD::setHUDProgressViewClass(PVProgressViewClass cls) { hud()->setProgressViewClass(std::move(cls)); }
double PVProgressHUD::animationLoopDuration() { return hud()->animationLoopDuration(); }
void PVProgressHUD::setAnimationLoopDuration(double seconds) { hud()->setAnimationLoopDuration(seconds); }
PVProgressHUDOverlayMode PVProgressHUD::overlayMode() { return overlayView()->overlayMode(); }
void PVProgressHUD::setOverlayMode(PVProgressHUDOverlayMode mode) { overlayView()->setOverlayMode(mode); }

ui::Layer& PVProgressHUD::hudLayer() { return *hud()->layer(); }

g::Rect PVProgressHUD::windowBounds() const {
  return window_ ? window_->bounds() : ui::Screen::mainScreen().bounds();
}

// --- Showing ---

void PVProgressHUD::showHUDWithTitle(Text title, Text status, Text confirmationMessage, Closure cancelBlock,
                                     Images images) {
  setImage({});
  animationImages_.clear();
  if (images.size() == 1) {
    setImage(images.front());
  } else if (images.size() > 1) {
    animationImages_ = std::move(images);
  }
  dropConfirmation();
  // A new show is a new piece of work to cancel, whether or not the
  // fade-out after the last cancel has ended (a show during it leaves that
  // fade-out's clean-up undone).
  cancelled_ = false;
  setCancelBlock(std::move(cancelBlock));
  setTitle(std::move(title));
  setStatus(std::move(status));
  confirmationMessage_ = (confirmationMessage && !confirmationMessage->empty())
                             ? std::move(confirmationMessage)
                             : Text(kPVHudDefaultConfirmationMessage);
  offerCancelByKey();

  if (visible_ && window_ && !hudLayer().animationForKey(kPVHudDismissAnimationKey)) {
    // In place: the box takes the new images too, and lays out again for them.
    hud()->setImage(image_);
    hud()->setAnimationImages(animationImages_);
    hud()->setNeedsUpdate(true);
    updateHUDAnimated(true, {});
    return;
  }
  showHUD();
}

void PVProgressHUD::showDeterminateProgressWithTitle(Text title, Text status, Text confirmationMessage,
                                                     Closure cancelBlock, Images images) {
  hud()->setIndeterminate(false);
  showHUDWithTitle(std::move(title), std::move(status), std::move(confirmationMessage),
                   std::move(cancelBlock), std::move(images));
}

void PVProgressHUD::showHUD() {
  killDismissDelayTimer();
  ++showGeneration_;
  // A dismissal still waiting for the box to finish coming in never began:
  // this show withdraws it (left queued, it would take the new HUD down as
  // soon as the box arrived).
  queuedDismissAnimation_.reset();

  ui::Transaction::begin();
  ui::Transaction::setDisableActions(true);
  buildHUD();
  switch (presentationStyle_) {
    case PVProgressHUDPresentationStyle::Drop: showWithDropAnimation(); break;
    case PVProgressHUDPresentationStyle::Expand: showWithExpandAnimation(); break;
    case PVProgressHUDPresentationStyle::Shrink: showWithShrinkAnimation(); break;
    case PVProgressHUDPresentationStyle::SwingLeft: showWithSwingInAnimationFromLeft(true); break;
    case PVProgressHUDPresentationStyle::SwingRight: showWithSwingInAnimationFromLeft(false); break;
    case PVProgressHUDPresentationStyle::Balloon: showWithBalloonAnimation(); break;
    case PVProgressHUDPresentationStyle::Fade: showWithFadeAnimation(); break;
    default:
      hud()->setCenter(windowCenterForHUDAnchor(hudLayer().anchorPoint()));
      hudLayer().setTransform(g::kTransform3DIdentity);
      hud()->setAlpha(1.0);
      overlayView()->setAlpha(1.0);
      visible_ = true;
      break;
  }
  ui::Transaction::commit();

  std::weak_ptr<PVProgressHUD> weak = weakSelf();
  const double duration = presentationStyle_ == PVProgressHUDPresentationStyle::None ? 0 : kOverlayFadeInDuration;
  View::animate(
      duration, 0, ui::kAnimationOptionCurveEaseOut | ui::kAnimationOptionBeginFromCurrentState,
      [weak] {
        if (auto self = weak.lock()) self->overlayView()->setAlpha(1.0);
      },
      [weak, generation = showGeneration_](bool) {
        // Not for a HUD already on its way out: its words would come after it.
        auto self = weak.lock();
        if (self && self->visible_ && self->showGeneration_ == generation) {
          announceScreenChange(self->hud()->accessibilityLabel());
        }
      });
}

void PVProgressHUD::buildHUD() {
  setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
  if (!window_) {
    window_ = PVProgressHUDWindow::create();
    if (!presentationViewController_) {
      presentationViewController_ = ui::ViewController::create<PVProgressHUDViewController>();
      if (!presentationViewController_->isViewLoaded() ||
          presentationViewController_->view().get() != this) {
        presentationViewController_->setView(sharedSelf());
      }
    }
    window_->setRootViewController(presentationViewController_);
    overlayView()->setFrame(window_->bounds());
    window_->insertSubviewAt(overlayView(), 0);
    window_->setHidden(false);
  }

  if (!tapRecognizer_) {
    // One recogniser for the life of the HUD, so one tap runs one action.
    std::weak_ptr<PVProgressHUD> weak = weakSelf();
    auto tap = ui::GestureRecognizer::withAction<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
      if (auto self = weak.lock()) self->handleTap();
    });
    tap->setNumberOfTapsRequired(1);
    tap->setNumberOfTouchesRequired(1);
    tapRecognizer_ = tap;
    addGestureRecognizer(tap);
  }

  const auto& box = hud();
  box->setImage(image_);
  box->setAnimationImages(animationImages_);
  box->layer()->setTransform(g::kTransform3DIdentity);
  box->setNeedsUpdate(true);
  box->applyLayoutFrames();
  addSubview(box);
}

// --- Updating ---

void PVProgressHUD::updateHUDAnimated(bool animated, std::function<void(bool)> completion) {
  killDismissDelayTimer();
  if (animated) {
    std::weak_ptr<PVProgressHUD> weak = weakSelf();
    View::animate(
        kUpdateDuration, 0, ui::kAnimationOptionCurveEaseOut | ui::kAnimationOptionBeginFromCurrentState,
        [weak] {
          if (auto self = weak.lock()) self->updateHUD();
        },
        std::move(completion));
    return;
  }
  updateHUD();
  if (completion) completion(true);
}

void PVProgressHUD::updateHUD() {
  const auto& box = hud();
  box->updateLayoutFrames();
  box->updateAnimated(true);
  box->setCenter(windowCenterForHUDAnchor(box->layer()->anchorPoint()));
}

void PVProgressHUD::updateHUDProgress(double progress, Text status, Text title) {
  setProgress(progress);
  if (status) hud()->setMessageText(std::move(status));
  if (title) hud()->setTitleText(std::move(title));
  if (visible_ && window_) {
    std::weak_ptr<PVProgressHUD> weak = weakSelf();
    updateHUDAnimated(true, [weak, progress](bool) {
      auto self = weak.lock();
      if (!self || progress < 1.0 || !self->progressCompletion_) return;
      threads::DispatchQueue::main()->after(kProgressCompletionDelay, [weak] {
        auto hud = weak.lock();
        if (!hud || !hud->progressCompletion_) return;
        Closure completion = hud->progressCompletion_;
        completion();
      });
    });
    return;
  }
  showHUD();
}

// --- Dismissing ---

void PVProgressHUD::dismissWithCompletionState(PVProgressHUDCompletionState state, Text title, Text status,
                                               double delay) {
  dropConfirmation();
  if (title) setTitle(std::move(title));
  if (status) setStatus(std::move(status));
  if (!visible_) {
    // Nothing on screen to show the result on: keeping the state would put
    // a stale cross or check mark into the next show.
    hud()->setCompletionState(PVProgressHUDCompletionState::None);
    return;
  }
  hud()->setCompletionState(state);
  std::weak_ptr<PVProgressHUD> weak = weakSelf();
  updateHUDAnimated(true, [weak, delay](bool) {
    if (auto self = weak.lock()) self->dismissHUDAfterDelay(delay);
  });
}

void PVProgressHUD::dismissHUDAfterDelay(double delay) {
  if (!visible_) return;
  killDismissDelayTimer();
  std::weak_ptr<PVProgressHUD> weak = weakSelf();
  dismissDelayTimer_ = threads::Timer::scheduled(delay, false, [weak](threads::Timer&) {
    if (auto self = weak.lock()) self->dismissHUD();
  });
}

void PVProgressHUD::killDismissDelayTimer() {
  if (dismissDelayTimer_ && dismissDelayTimer_->isValid()) dismissDelayTimer_->invalidate();
  dismissDelayTimer_.reset();
}

void PVProgressHUD::dismissHUD() {
  if (!visible_) return;
  switch (presentationStyle_) {
    case PVProgressHUDPresentationStyle::Drop: dismissWithDropAnimation(); break;
    case PVProgressHUDPresentationStyle::Expand: dismissWithExpandAnimation(); break;
    case PVProgressHUDPresentationStyle::Shrink: dismissWithShrinkAnimation(); break;
    case PVProgressHUDPresentationStyle::SwingLeft: dismissWithSwingLeftAnimation(); break;
    case PVProgressHUDPresentationStyle::SwingRight: dismissWithSwingRightAnimation(); break;
    case PVProgressHUDPresentationStyle::Balloon: dismissWithBalloonAnimation(); break;
    case PVProgressHUDPresentationStyle::Fade: dismissWithFadeAnimation(); break;
    default:
      hudLayer().setOpacity(0.0);
      overlayView()->layer()->setOpacity(0.0);
      removeFromSuperview();
      visible_ = false;
      if (window_) window_->setHidden(true);
      window_.reset();
      return;
  }

  if (queuedDismissAnimation_) {
    // The box is still on its way in: fade out once it has arrived.
    // A show meanwhile withdraws the dismissal, and its fade-out with it.
    std::weak_ptr<PVProgressHUD> weak = weakSelf();
    Closure previous = showAnimationCompletion_;
    showAnimationCompletion_ = [weak, previous, generation = showGeneration_] {
      auto self = weak.lock();
      if (self && self->showGeneration_ == generation) self->fadeOutAndCleanUp();
      if (previous) previous();
    };
  } else {
    fadeOutAndCleanUp();
  }
}

void PVProgressHUD::fadeOutAndCleanUp() {
  const unsigned long generation = showGeneration_;
  std::weak_ptr<PVProgressHUD> weak = weakSelf();
  const double duration = presentationStyle_ == PVProgressHUDPresentationStyle::None ? 0 : kOverlayFadeOutDuration;
  const double delay = presentationStyle_ == PVProgressHUDPresentationStyle::Drop ? kDropOverlayFadeOutDelay : 0;
  View::animate(
      duration, delay, ui::kAnimationOptionCurveEaseIn | ui::kAnimationOptionBeginFromCurrentState,
      [weak] {
        if (auto self = weak.lock()) self->overlayView()->setAlpha(0.0);
      },
      [weak, generation](bool) {
        auto self = weak.lock();
        // A show that started after this fade-out owns the window now.
        if (!self || self->showGeneration_ != generation) return;
        self->setImage({});
        self->animationImages_.clear();
        self->setProgress(0.0);
        self->hud()->setCompletionState(PVProgressHUDCompletionState::None);
        if (auto controller = self->presentationViewController_) {
          controller->removeFromParentViewController();
          self->removeFromSuperview();
          controller->setView(nullptr);
        } else {
          self->removeFromSuperview();
        }
        self->presentationViewController_.reset();
        if (self->window_) self->window_->setHidden(true);
        self->window_.reset();
        self->cancelled_ = false;
        // The screen beneath shows again as it was: the layout changed, not
        // the screen, so a screen reader stays where it was on it (a
        // screen change would send it to the screen's first element).
        ui::accessibilityPostNotification(ui::AccessibilityNotification::LayoutChanged, {});
      });
}

void PVProgressHUD::forceCleanup() {
  if (window_) window_->setHidden(true);
  presentationViewController_.reset();
  if (window_) window_->setRootViewController(nullptr);
  window_.reset();
  // Absent means nothing under way either. The window's going ended any
  // show or dismiss animation; their late completions, and a fade-out still
  // running, must not clean up after a later show.
  ++showGeneration_;
  ++cleanupGeneration_;
  queuedShowAnimation_.reset();
  queuedDismissAnimation_.reset();
  showAnimationCompletion_ = nullptr;
  dismissAnimationCompletion_ = nullptr;
  const auto& box = hud();
  box->removeFromSuperview();
  box->prepareForReuse();
  visible_ = false;
}

// --- Animation queue ---

void PVProgressHUD::executeShowAnimation(const std::shared_ptr<ui::Animation>& animation) {
  animation->setValueForKey(kPVHudAnimationNameKey, kPVHudPresentAnimationName);
  visible_ = true;
  runOrQueueAnimation(animation, kPVHudShowAnimationKey, kPVHudDismissAnimationKey, queuedShowAnimation_,
                      &PVProgressHUD::showAnimationDidStop);
}

void PVProgressHUD::showAnimationDidStop() {
  visible_ = true;
  queuedShowAnimation_.reset();
  if (showAnimationCompletion_) {
    Closure completion = std::move(showAnimationCompletion_);
    showAnimationCompletion_ = nullptr;
    completion();
  }
  if (queuedDismissAnimation_) {
    auto animation = std::move(queuedDismissAnimation_);
    queuedDismissAnimation_.reset();
    executeDismissAnimation(animation);
  }
}

void PVProgressHUD::executeDismissAnimation(const std::shared_ptr<ui::Animation>& animation) {
  animation->setValueForKey(kPVHudAnimationNameKey, kPVHudDismissAnimationName);
  visible_ = false;
  if (queuedShowAnimation_ && hudLayer().animationForKey(kPVHudDismissAnimationKey)) {
    // The show waiting behind the running dismissal never reached the
    // screen: this dismissal withdraws it. (Dropped as a second dismissal,
    // it would leave that show to come up with nothing left to close it.)
    queuedShowAnimation_.reset();
    return;
  }
  runOrQueueAnimation(animation, kPVHudDismissAnimationKey, kPVHudShowAnimationKey, queuedDismissAnimation_,
                      &PVProgressHUD::dismissAnimationDidStop);
}

void PVProgressHUD::runOrQueueAnimation(const std::shared_ptr<ui::Animation>& animation, const char* key,
                                        const char* blockingKey, std::shared_ptr<ui::Animation>& queued,
                                        void (PVProgressHUD::*didStop)()) {
  ui::Layer& layer = hudLayer();
  if (layer.animationForKey(blockingKey)) {
    queued = animation;
    return;
  }
  if (layer.animationForKey(key)) return;
  queued.reset();
  std::weak_ptr<PVProgressHUD> weak = weakSelf();
  const unsigned long generation = cleanupGeneration_;
  ui::Transaction::begin();
  ui::Transaction::setCompletionBlock([weak, didStop, generation] {
    auto self = weak.lock();
    if (self && self->cleanupGeneration_ == generation) (self.get()->*didStop)();
  });
  layer.addAnimation(animation, key);
  ui::Transaction::commit();
}

void PVProgressHUD::dismissAnimationDidStop() {
  visible_ = false;
  if (dismissAnimationCompletion_) {
    Closure completion = std::move(dismissAnimationCompletion_);
    dismissAnimationCompletion_ = nullptr;
    completion();
  }
  const auto& box = hud();
  box->removeFromSuperview();
  queuedDismissAnimation_.reset();
  box->prepareForReuse();
  if (queuedShowAnimation_) {
    // The show that arrived meanwhile built the box before this reset:
    // put it back with its texts before it animates in.
    ui::Transaction::begin();
    ui::Transaction::setDisableActions(true);
    addSubview(box);
    box->setNeedsUpdate(true);
    box->applyLayoutFrames();
    ui::Transaction::commit();
    auto animation = queuedShowAnimation_;
    executeShowAnimation(animation);
  }
}

// --- Confirmation ---

void PVProgressHUD::handleTap() {
  if (cancelBlock_ && !confirmed_) {
    confirmed_ = true;
    tempStatus_ = status();
    std::weak_ptr<PVProgressHUD> weak = weakSelf();
    invalidateConfirmationTimer();
    confirmationTimer_ = threads::Timer::scheduled(kPVHudConfirmationWindow, false, [weak](threads::Timer&) {
      if (auto self = weak.lock()) self->resetConfirmationTimer();
    });
    setStatus(confirmationMessage_);
    hud()->updateTitle(hud()->titleText(), confirmationMessage_, true);
    beginGlowAnimation();
    // Said whether or not the reader is on the box (it stays on the element
    // beneath while the HUD waits): the question with what it would cancel.
    const std::string what = hud()->titleText().value_or(tempStatus_.value_or(""));
    const std::string question = confirmationMessage_.value_or(kPVHudDefaultConfirmationMessage);
    ui::accessibilityPostNotification(ui::AccessibilityNotification::Announcement,
                                      platform::base::Value(what.empty() ? question : question + " " + what));
  } else if (confirmed_) {
    cancelled_ = true;
    invalidateConfirmationTimer();
    // The glow must not outlive the confirmation it marks.
    endGlowAnimation();
    if (cancelBlock_) {
      Closure cancel = cancelBlock_;
      cancel();
    }
    hud()->setCompletionState(PVProgressHUDCompletionState::Error);
    hud()->setNeedsUpdate(true);
    std::weak_ptr<PVProgressHUD> weak = weakSelf();
    // The cross shown, the cancelled HUD goes; one shown since (the cancel
    // closure may dismiss at once, and the next piece of work show anew)
    // is not this one's to dismiss.
    const unsigned long generation = showGeneration_;
    hud()->updateAnimated(true, [weak, generation](bool) {
      auto self = weak.lock();
      if (self && self->showGeneration_ == generation) self->dismissHUD();
    });
    confirmed_ = false;
  }
}

void PVProgressHUD::invalidateConfirmationTimer() {
  if (confirmationTimer_) confirmationTimer_->invalidate();
  confirmationTimer_.reset();
}

void PVProgressHUD::dropConfirmation() {
  if (!confirmed_) return;
  invalidateConfirmationTimer();
  tempStatus_.reset();
  confirmed_ = false;
  endGlowAnimation();
}

void PVProgressHUD::resetConfirmationTimer() {
  invalidateConfirmationTimer();
  setStatus(tempStatus_);
  tempStatus_.reset();
  confirmed_ = false;
  endGlowAnimation();
  hud()->updateTitle(hud()->titleText(), status(), true);
}

// --- Delegate of the box ---

g::Point PVProgressHUD::hudCenterPointForDisplay(PVHud& box) {
  return windowCenterForHUDAnchor(box.layer()->anchorPoint());
}

g::Image PVProgressHUD::hudImageForCompletionState(PVHud&, PVProgressHUDCompletionState state) {
  switch (state) {
    case PVProgressHUDCompletionState::Error: return errorImage_;
    case PVProgressHUDCompletionState::Success: return successImage_;
    default: return {};
  }
}

void PVProgressHUD::hudDidCompleteProgress(PVHud& box) {
  if (progressCompletion_) {
    Closure completion = progressCompletion_;
    completion();
  }
  box.setAccessibilityValue("");
}

// --- Placement ---

g::Point PVProgressHUD::windowCenterForHUDAnchor(g::Point anchor) {
  const double boxHeight = hud()->frame().size.height;
  const g::Point c = g::center(window_ ? window_->frame() : ui::Screen::mainScreen().bounds());
  // The platform's window coordinates follow the interface orientation, so
  // no axis swap is needed for landscape.
  const g::Point point{roundSingle(c.x), roundSingle((anchor.y - 0.5) * boxHeight + c.y)};
  return antialiasedPositionPointForPoint(point, hudLayer());
}

g::Point PVProgressHUD::antialiasedPositionPointForPoint(g::Point point, const ui::Layer& layer) {
  auto adjust = [](double coordinate, double size, double anchor) {
    if (anchor == 0.0 || anchor == 1.0) return coordinate;
    const double fs = fractionalPart(size / 2);
    const double fp = fractionalPart(coordinate / 2);
    if ((fs == 0) != (fp == 0)) return coordinate + fs;
    return coordinate;
  };
  const g::Size size = layer.bounds().size;
  const g::Point anchor = layer.anchorPoint();
  return {adjust(point.x, size.width, anchor.x), adjust(point.y, size.height, anchor.y)};
}

}  // namespace courier::hud

// PVProgressHUD: the progress HUD. One process-wide object (sharedHUD) that
// shows a box (PVHud) with a title, a status text and a spinner, progress
// view, image or completion image over a dimming overlay in a window of its
// own; animates it in and out in one of eight presentation styles; updates
// it while shown; closes it with a success or error image after a delay;
// and lets the user cancel the running work with two taps (the first asks
// for confirmation, the second runs the cancel closure).
//
// Callers use the class operations (static, below "Class interface"). Each
// runs on the main thread: called from another thread, it is submitted
// synchronously to the main queue and returns once the main thread has run
// it (so it must not be called from a thread the main thread waits for).
// The instance operations are main-thread only.
//
// The object is itself the view that fills the HUD window (the view of the
// window's root controller); the box and the tap recogniser live on it.
// Instance operations that share a class operation's name and arguments
// carry "HUD" in their names (showHUD, dismissHUD, ...).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"
#include "platform/ui/views/view.h"
#include "ui/hud/pv_hud.h"
#include "ui/hud/pv_hud_delegate.h"
#include "ui/hud/pv_progress_hud_overlay_view.h"
#include "ui/hud/pv_progress_hud_types.h"
#include "ui/hud/pv_progress_hud_window.h"
#include "ui/hud/pv_progress_view.h"

namespace platform::threads {
class Timer;
}
namespace platform::ui {
class Animation;
class GestureRecognizer;
}  // namespace platform::ui

namespace courier::hud {

// Layer keys on the box's layer and the "name" values of the animations.
inline constexpr const char* kPVHudShowAnimationKey = "show";
inline constexpr const char* kPVHudDismissAnimationKey = "dismiss";
inline constexpr const char* kPVHudGlowAnimationKey = "glow-animation";
inline constexpr const char* kPVHudAnimationNameKey = "name";
inline constexpr const char* kPVHudPresentAnimationName = "mm-progress-hud-present-animation";
inline constexpr const char* kPVHudDismissAnimationName = "mm-progress-hud-dismiss-animation";
// Status shown after the first tap when no confirmation message is given.
inline constexpr const char* kPVHudDefaultConfirmationMessage = "Cancel?";
// Seconds: one swing of the glow (out or back), and the confirmation
// window of eight swings.
inline constexpr double kPVHudGlowPeriod = 0.35;
inline constexpr double kPVHudConfirmationWindow = 8 * kPVHudGlowPeriod;
// Delay of the class interface's result dismissals.
inline constexpr double kPVHudDefaultDismissDelay = 0.75;

class PVProgressHUD : public platform::ui::View, public PVHudDelegate {
 public:
  using Text = std::optional<std::string>;
  using Images = std::vector<platform::graphics::Image>;
  using Closure = std::function<void()>;

  // The one HUD, made on first use on the main thread (a call from another
  // thread waits for the main thread to make it). Any thread.
  static std::shared_ptr<PVProgressHUD> sharedHUD();
  // A separate HUD (for tests and special screens). Main thread.
  static std::shared_ptr<PVProgressHUD> create();

  void initWithFrame(const platform::graphics::Rect& frame) override;
  ~PVProgressHUD() override;

  // ======================= Class interface ================================
  // Defaults: no title, status, confirmation message, cancel closure or
  // images; result dismissals 0.75 s later. A single image is passed on as
  // a one-element list, a null image as no list.
  // Every class operation: any thread (runs on the main thread).
  static void setPresentationStyle(PVProgressHUDPresentationStyle style);
  static void setDisplayStyle(PVProgressHUDDisplayStyle style);
  static void setProgressViewClass(PVProgressViewClass cls);

  // The show family makes the box indeterminate (spinner).
  static void show();
  static void showWithTitle(Text title);
  static void showWithStatus(Text status);
  static void showWithTitle(Text title, Text status);
  static void showWithTitle(Text title, Text status, platform::graphics::Image image);
  static void showWithTitle(Text title, Text status, Images images);
  static void showWithTitle(Text title, Text status, Closure cancelBlock);
  static void showWithTitle(Text title, Text status, Closure cancelBlock, platform::graphics::Image image);
  static void showWithTitle(Text title, Text status, Closure cancelBlock, Images images);
  static void showWithTitle(Text title, Text status, Text confirmationMessage, Closure cancelBlock);
  static void showWithTitle(Text title, Text status, Text confirmationMessage, Closure cancelBlock,
                            platform::graphics::Image image);
  static void showWithTitle(Text title, Text status, Text confirmationMessage, Closure cancelBlock,
                            Images images);
  // Keeps the title when `title` is nullopt, the confirmation message, the
  // cancel closure and the images; nullopt status clears it.
  static void updateStatus(Text status);
  static void updateTitle(Text title, Text status);

  // Determinate progress (the progress view instead of the spinner).
  static void showDeterminateProgressWithTitle(Text title, Text status);
  static void showDeterminateProgressWithTitle(Text title, Text status, Text confirmationMessage,
                                               Closure cancelBlock);
  static void updateProgress(double progress);
  static void updateProgress(double progress, Text status);
  static void updateProgress(double progress, Text status, Text title);

  // Result dismissals: the cross or the check mark, the texts (nullopt
  // keeps the current one), then a dismissal `delay` seconds later.
  static void dismissWithError(Text status);
  static void dismissWithError(Text status, Text title);
  static void dismissWithError(Text status, double delay);
  static void dismissWithError(Text status, Text title, double delay);
  static void dismissWithSuccess(Text status);
  static void dismissWithSuccess(Text status, Text title);
  static void dismissWithSuccess(Text status, Text title, double delay);
  static void dismissAfterDelay(double delay);
  static void dismiss();

  // The older family: a progress style first (Indeterminate gives the
  // spinner).
  static void showProgressWithStyle(PVProgressHUDProgressStyle style, Text title, Text status);
  static void showProgressWithStyle(PVProgressHUDProgressStyle style, Text title, Text status,
                                    platform::graphics::Image image);
  static void showProgressWithStyle(PVProgressHUDProgressStyle style, Text title, Text status,
                                    Images images);
  static void showProgressWithStyle(PVProgressHUDProgressStyle style, Text title, Text status,
                                    Text confirmationMessage, Closure cancelBlock);
  static void showProgressWithStyle(PVProgressHUDProgressStyle style, Text title, Text status,
                                    Text confirmationMessage, Closure cancelBlock,
                                    platform::graphics::Image image);
  static void showProgressWithStyle(PVProgressHUDProgressStyle style, Text title, Text status,
                                    Text confirmationMessage, Closure cancelBlock, Images images);

  // ======================= Instance operations (main thread) ==============
  // Shows, or updates in place the HUD already showing (0.1 s update). An
  // empty confirmation message means "Cancel?"; nullopt texts clear.
  void showHUDWithTitle(Text title, Text status, Text confirmationMessage, Closure cancelBlock,
                        Images images);
  // The box not indeterminate, then showHUDWithTitle.
  void showDeterminateProgressWithTitle(Text title, Text status, Text confirmationMessage,
                                        Closure cancelBlock, Images images);
  // Builds the window, overlay and box and runs the show animation.
  void showHUD();
  // Progress and the texts given (nullopt keeps); updates or shows.
  void updateHUDProgress(double progress, Text status, Text title);
  // Result image and texts, then dismissHUDAfterDelay(delay). While the HUD
  // is not on screen nothing is kept for the next show.
  void dismissWithCompletionState(PVProgressHUDCompletionState state, Text title, Text status,
                                  double delay);
  // Ignored unless visible; replaces a pending delayed dismissal.
  void dismissHUDAfterDelay(double delay);
  // Ignored unless visible; runs the dismiss animation, then fades the
  // overlay out and removes the window.
  void dismissHUD();
  // Hides and drops the window at once.
  void forceCleanup();
  void killDismissDelayTimer();

  // ----- Properties -----
  // On screen or on its way in.
  bool isVisible() const { return visible_; }
  // Set by the confirming tap until the clean-up after the fade-out.
  bool isCancelled() const { return cancelled_; }
  // The first tap has been taken; the confirmation message shows.
  bool isConfirmed() const { return confirmed_; }
  PVProgressHUDPresentationStyle presentationStyle() const { return presentationStyle_; }
  void setHUDPresentationStyle(PVProgressHUDPresentationStyle style) { presentationStyle_ = style; }
  // Red when unset.
  platform::graphics::Color glowColor();
  void setGlowColor(platform::graphics::Color color) { glowColor_ = color; }
  const Text& confirmationMessage() const { return confirmationMessage_; }
  void setConfirmationMessage(Text message) { confirmationMessage_ = std::move(message); }
  const Closure& cancelBlock() const { return cancelBlock_; }
  // With a closure the box is announced as a button allowing direct
  // interaction.
  void setCancelBlock(Closure block);
  const platform::graphics::Image& errorImage() const { return errorImage_; }
  void setErrorImage(platform::graphics::Image image) { errorImage_ = std::move(image); }
  const platform::graphics::Image& successImage() const { return successImage_; }
  void setSuccessImage(platform::graphics::Image image) { successImage_ = std::move(image); }
  // Runs once when progress reaches 1.0.
  const Closure& progressCompletion() const { return progressCompletion_; }
  void setProgressCompletion(Closure block);
  const Closure& showAnimationCompletion() const { return showAnimationCompletion_; }
  void setShowAnimationCompletion(Closure block) { showAnimationCompletion_ = std::move(block); }
  const Closure& dismissAnimationCompletion() const { return dismissAnimationCompletion_; }
  void setDismissAnimationCompletion(Closure block) { dismissAnimationCompletion_ = std::move(block); }
  // The box and the overlay, made on first read.
  const std::shared_ptr<PVHud>& hud();
  const std::shared_ptr<PVProgressHUDOverlayView>& overlayView();
  // The HUD window while the HUD is on screen; null otherwise.
  const std::shared_ptr<PVProgressHUDWindow>& hudWindow() const { return window_; }
  const platform::graphics::Image& image() const { return image_; }
  void setImage(platform::graphics::Image image);
  const Images& animationImages() const { return animationImages_; }
  void setAnimationImages(Images images) { animationImages_ = std::move(images); }
  const std::shared_ptr<platform::ui::Animation>& queuedShowAnimation() const { return queuedShowAnimation_; }
  const std::shared_ptr<platform::ui::Animation>& queuedDismissAnimation() const {
    return queuedDismissAnimation_;
  }
  const std::shared_ptr<platform::threads::Timer>& dismissDelayTimer() const { return dismissDelayTimer_; }
  const std::shared_ptr<platform::threads::Timer>& confirmationTimer() const { return confirmationTimer_; }
  const Text& tempStatus() const { return tempStatus_; }
  const std::shared_ptr<PVProgressHUDViewController>& presentationViewController() const {
    return presentationViewController_;
  }

  // Forwarded to the box and the overlay.
  Text title();
  void setTitle(Text title);
  Text status();
  void setStatus(Text status);
  double progress();
  // Animated; the box's accessibility value becomes the percentage and is
  // announced.
  void setProgress(double progress);
  PVProgressHUDProgressStyle progressStyle();
  // Also picks the matching progress view class.
  void setProgressStyle(PVProgressHUDProgressStyle style);
  PVProgressViewClass progressViewClass();
  void setHUDProgressViewClass(PVProgressViewClass cls);
  double animationLoopDuration();
  void setAnimationLoopDuration(double seconds);
  PVProgressHUDOverlayMode overlayMode();
  void setOverlayMode(PVProgressHUDOverlayMode mode);

  // ----- PVHudDelegate -----
  platform::graphics::Point hudCenterPointForDisplay(PVHud& hud) override;
  platform::graphics::Image hudImageForCompletionState(PVHud& hud,
                                                       PVProgressHUDCompletionState state) override;
  void hudDidCompleteProgress(PVHud& hud) override;

  // ----- Placement -----
  // Where the box's centre goes for the box layer's anchor point: the
  // window's centre, shifted for the anchor, on the half-point grid.
  platform::graphics::Point windowCenterForHUDAnchor(platform::graphics::Point anchor);
  static platform::graphics::Point antialiasedPositionPointForPoint(platform::graphics::Point point,
                                                                    const platform::ui::Layer& layer);

  // ----- Presentation animations (one pair per style) -----
  void showWithDropAnimation();
  void dismissWithDropAnimation();
  void showWithExpandAnimation();
  void dismissWithExpandAnimation();
  void showWithShrinkAnimation();
  void dismissWithShrinkAnimation();
  void showWithSwingInAnimationFromLeft(bool fromLeft);
  void dismissWithSwingLeftAnimation();
  void dismissWithSwingRightAnimation();
  void showWithBalloonAnimation();
  void dismissWithBalloonAnimation();
  void showWithFadeAnimation();
  void dismissWithFadeAnimation();
  // Builders: each returns one animation object.
  std::shared_ptr<platform::ui::Animation> fadeInAnimation();
  std::shared_ptr<platform::ui::Animation> fadeOutAnimation();
  std::shared_ptr<platform::ui::Animation> dropAnimationIn();
  std::shared_ptr<platform::ui::Animation> dropAnimationOut();
  std::shared_ptr<platform::ui::Animation> balloonAnimationIn();
  std::shared_ptr<platform::ui::Animation> balloonAnimationOut();
  std::shared_ptr<platform::ui::Animation> shrinkAnimation(bool shrink, bool animateOut);
  std::shared_ptr<platform::ui::Animation> swingInAnimationFromLeft(bool fromLeft);
  std::shared_ptr<platform::ui::Animation> dropInAnimationPositionAnimationWithCenter(
      platform::graphics::Point center);
  std::shared_ptr<platform::ui::Animation> dropInAnimationRotationAnimationWithInitialAngle(
      double angle, const std::vector<double>& keyTimes);
  std::shared_ptr<platform::ui::Animation> glowAnimation();
  void beginGlowAnimation();
  void endGlowAnimation();
  // A uniform fraction in 0..0.999 in steps of 0.001.
  static double randomFraction();

  // ----- Animation queue -----
  // Runs `animation` under "show" on the box's layer, or keeps it until a
  // running dismiss animation has ended.
  void executeShowAnimation(const std::shared_ptr<platform::ui::Animation>& animation);
  // Runs `animation` under "dismiss", or keeps it until a running show
  // animation has ended.
  void executeDismissAnimation(const std::shared_ptr<platform::ui::Animation>& animation);

 private:
  std::shared_ptr<PVProgressHUD> sharedSelf() {
    return std::static_pointer_cast<PVProgressHUD>(sharedView());
  }
  std::weak_ptr<PVProgressHUD> weakSelf() { return sharedSelf(); }

  void buildHUD();
  void updateHUDAnimated(bool animated, std::function<void(bool finished)> completion);
  void updateHUD();
  void fadeOutAndCleanUp();
  void showAnimationDidStop();
  void dismissAnimationDidStop();
  // Runs `animation` under `key` on the box's layer with `didStop` as its
  // completion; keeps it in `queued` while one under `blockingKey` runs, and
  // drops it while one under `key` already runs.
  void runOrQueueAnimation(const std::shared_ptr<platform::ui::Animation>& animation, const char* key,
                           const char* blockingKey, std::shared_ptr<platform::ui::Animation>& queued,
                           void (PVProgressHUD::*didStop)());
  void handleTap();
  void offerCancelByKey();
  void resetConfirmationTimer();
  void invalidateConfirmationTimer();
  // What the HUD shows next replaces the question: a pending confirmation
  // ends without putting the status it covered back.
  void dropConfirmation();
  // Bounds of the HUD window (or the screen when there is none).
  platform::graphics::Rect windowBounds() const;
  platform::ui::Layer& hudLayer();
  // Expand and shrink differ only in which way the scale runs.
  void showWithScaleAnimation(bool shrink);
  void dismissWithScaleAnimation(bool shrink);

  bool visible_ = false;
  bool cancelled_ = false;
  bool confirmed_ = false;
  PVProgressHUDPresentationStyle presentationStyle_ = PVProgressHUDPresentationStyle::Drop;
  std::optional<platform::graphics::Color> glowColor_;
  Text confirmationMessage_;
  Closure cancelBlock_;
  std::optional<std::string> cancelActionName_;  // the cancel offered to Escape
  platform::graphics::Image errorImage_;
  platform::graphics::Image successImage_;
  Closure progressCompletion_;
  Closure showAnimationCompletion_;
  Closure dismissAnimationCompletion_;
  std::shared_ptr<PVHud> hud_;
  std::shared_ptr<PVProgressHUDOverlayView> overlayView_;
  std::shared_ptr<PVProgressHUDWindow> window_;
  platform::graphics::Image image_;
  Images animationImages_;
  std::shared_ptr<platform::ui::Animation> queuedShowAnimation_;
  std::shared_ptr<platform::ui::Animation> queuedDismissAnimation_;
  std::shared_ptr<platform::threads::Timer> dismissDelayTimer_;
  Text tempStatus_;
  std::shared_ptr<platform::threads::Timer> confirmationTimer_;
  std::shared_ptr<PVProgressHUDViewController> presentationViewController_;
  std::shared_ptr<platform::ui::GestureRecognizer> tapRecognizer_;
  // Counts shows; a fade-out clean-up only tears down the HUD when no show
  // started after its fade-out began.
  unsigned long showGeneration_ = 0;
  // Bumped by forceCleanup(): ends of animations it cut short are ignored.
  unsigned long cleanupGeneration_ = 0;
};

}  // namespace courier::hud

// PVHud: the rounded translucent box of the progress HUD. A bold title, a
// light status text and between them one content area holding a custom
// image or image animation, a completion image (cross or check mark), a
// spinner or a determinate progress view. The box measures its texts,
// computes the frames of its three regions, sizes and places itself, and
// animates text and content changes. It asks its delegate where its centre
// belongs and which image stands for a completion state.
// Made with PVHud::create() (or View::create<PVHud>()). Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"
#include "platform/ui/views/view.h"
#include "ui/hud/pv_hud_delegate.h"
#include "ui/hud/pv_progress_hud_types.h"
#include "ui/hud/pv_progress_view.h"

namespace platform::ui {
class ActivityIndicatorView;
class ImageView;
class Label;
}  // namespace platform::ui

namespace courier::hud {

// Gap between regions and inset of the box, in points.
inline constexpr double kPVHudMargin = 5.0;
inline constexpr double kPVHudFontSize = 16.0;
inline constexpr const char* kPVHudTitleFontName = "HelveticaNeue-Bold";
inline constexpr const char* kPVHudStatusFontName = "HelveticaNeue-Light";
// Layer key of the labels' text fade.
inline constexpr const char* kPVHudChangeTextTransitionKey = "changeTextTransition";

class PVHud : public platform::ui::View {
 public:
  using Text = std::optional<std::string>;
  using Completion = std::function<void(bool finished)>;

  static std::shared_ptr<PVHud> create() { return View::create<PVHud>(); }

  // needsUpdate and indeterminate on, the initial display attributes, an
  // accessibility element, radial progress view class.
  void initWithFrame(const platform::graphics::Rect& frame) override;

  // --- Subviews, made on first read ---
  const std::shared_ptr<platform::ui::Label>& titleLabel();
  const std::shared_ptr<platform::ui::Label>& statusLabel();
  const std::shared_ptr<platform::ui::ImageView>& imageView();
  const std::shared_ptr<platform::ui::ActivityIndicatorView>& activityIndicator();
  const std::shared_ptr<platform::ui::View>& progressViewContainer();
  // A view of progressViewClass(); a new one replaces (in this property,
  // not in the container) one of another class. Null for the null class.
  std::shared_ptr<platform::ui::View> progressView();
  // progressView() as its progress interface (null when none).
  PVProgressView* progressViewInterface();

  // --- State ---
  const PVProgressViewClass& progressViewClass() const { return progressViewClass_; }
  // The null class also makes the box indeterminate.
  void setProgressViewClass(PVProgressViewClass cls);
  PVProgressHUDCompletionState completionState() const { return completionState_; }
  void setCompletionState(PVProgressHUDCompletionState state) { completionState_ = state; }
  // When set, placements keep the box centred on the delegate's point;
  // otherwise on its current centre. Only prepareForReuse clears it.
  bool isVisible() const { return visible_; }
  void setVisible(bool visible) { visible_ = visible; }
  PVProgressHUDDisplayStyle displayStyle() const { return displayStyle_; }
  void setDisplayStyle(PVProgressHUDDisplayStyle style);
  PVProgressHUDProgressStyle progressStyle() const { return progressStyle_; }
  // Stores the style; indeterminate exactly when it is Indeterminate.
  void setProgressStyle(PVProgressHUDProgressStyle style);
  bool isIndeterminate() const { return indeterminate_; }
  void setIndeterminate(bool indeterminate);
  double progress() const { return progress_; }
  // Animated.
  void setProgress(double progress);
  // Tells the delegate (hudDidCompleteProgress) once an animated change to
  // 1.0 or more has finished.
  void setProgress(double progress, bool animated);
  // Seconds of one pass of the image animation; 0 means 0.5.
  double animationLoopDuration() const { return animationLoopDuration_; }
  void setAnimationLoopDuration(double seconds) { animationLoopDuration_ = seconds; }
  PVHudDelegate* delegate() const { return delegate_.lock().get(); }
  void setDelegate(std::weak_ptr<PVHudDelegate> delegate) { delegate_ = std::move(delegate); }
  bool needsUpdate() const { return needsUpdate_; }
  void setNeedsUpdate(bool value) { needsUpdate_ = value; }

  // nullopt: no title line. A different text sets needsUpdate and the
  // accessibility label.
  const Text& titleText() const { return titleText_; }
  void setTitleText(Text text);
  // nullopt: no status text. The accessibility hint (label without title).
  const Text& messageText() const { return messageText_; }
  void setMessageText(Text text);
  const platform::graphics::Image& image() const { return image_; }
  void setImage(platform::graphics::Image image) { image_ = std::move(image); }
  const std::vector<platform::graphics::Image>& animationImages() const { return animationImages_; }
  void setAnimationImages(std::vector<platform::graphics::Image> images) {
    animationImages_ = std::move(images);
  }

  // Frames of the regions in the box's coordinates (from the last compute).
  const platform::graphics::Rect& titleFrame() const { return titleFrame_; }
  const platform::graphics::Rect& statusFrame() const { return statusFrame_; }
  const platform::graphics::Rect& contentAreaFrame() const { return contentAreaFrame_; }

  // --- Updates ---
  // Message, then title, then updateAnimated(animated) without completion.
  void updateTitle(Text title, Text message, bool animated);
  void updateTitle(Text title, bool animated);
  void updateMessage(Text message, bool animated);
  // applyLayoutFrames, inside a 0.25 s linear view animation when animated;
  // `completion` gets the animation's finished flag (true when unanimated).
  void updateAnimated(bool animated, Completion completion = {});
  // applyLayoutFrames, inside a 0.35 s view animation when animated.
  void buildHUDAnimated(bool animated);
  // Computes the three frames and lays out the content area.
  void updateLayoutFrames();
  // Recomputes when needed, then places the labels, the content area and
  // the box (above the screen the first time, else keeping its centre).
  void applyLayoutFrames();
  // Blank state for the next showing.
  void prepareForReuse();

  // Off screen the spinner and the image animation stop (their timers would
  // tick for nothing); the next layout starts them again.
  void didMoveToWindow() override;

  // --- Measures (in points) ---
  platform::graphics::Size titleLabelSizeForTitleText();
  platform::graphics::Size statusSizeForMessageText();
  // Size of the content area for what it shows now.
  platform::graphics::Size layoutContentAreaForCurrentState();

 private:
  void applyInitialDisplayAttributes();
  void layoutContentArea();
  void frameInitialHUDPositionOffscreen(const platform::graphics::Rect& finalBounds);
  void frameHUDPositionPreservingCenter(const platform::graphics::Rect& finalBounds);
  void updateAccessibilityTexts();
  bool hasCustomImage() const;
  std::shared_ptr<PVHud> sharedHud() { return std::static_pointer_cast<PVHud>(sharedView()); }

  std::shared_ptr<platform::ui::Label> titleLabel_;
  std::shared_ptr<platform::ui::Label> statusLabel_;
  std::shared_ptr<platform::ui::ImageView> imageView_;
  std::shared_ptr<platform::ui::ActivityIndicatorView> activityIndicator_;
  std::shared_ptr<platform::ui::View> progressViewContainer_;
  std::shared_ptr<platform::ui::View> progressView_;
  PVProgressViewClass progressViewClass_;
  PVProgressHUDCompletionState completionState_ = PVProgressHUDCompletionState::None;
  bool visible_ = false;
  PVProgressHUDDisplayStyle displayStyle_ = PVProgressHUDDisplayStyle::Plain;
  PVProgressHUDProgressStyle progressStyle_ = PVProgressHUDProgressStyle::Indeterminate;
  bool indeterminate_ = true;
  double progress_ = 0;
  double animationLoopDuration_ = 0;
  std::weak_ptr<PVHudDelegate> delegate_;
  bool needsUpdate_ = true;
  Text titleText_;
  Text messageText_;
  platform::graphics::Image image_;
  std::vector<platform::graphics::Image> animationImages_;
  platform::graphics::Rect titleFrame_;
  platform::graphics::Rect statusFrame_;
  platform::graphics::Rect contentAreaFrame_;
};

}  // namespace courier::hud

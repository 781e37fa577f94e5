// Views: rectangles in a tree that draw, lay out their subviews, take
// touches and animate. Every view has a layer (its delegate is the view);
// geometry and look are stored in the layer. Views are made with
// View::create<T>(frame) (make, then the virtual init) and held by
// shared_ptr: a view keeps its subviews, a subview its superview weakly.
// Main thread only (asserted in debug builds).
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/value.h"
#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"
#include "platform/ui/layers/layer.h"
#include "platform/ui/views/accessibility.h"
#include "platform/ui/views/responder.h"

namespace platform::graphics {
class Context;
}

namespace platform::ui {

class GestureRecognizer;
class ViewCoder;
class ViewEncoder;
class ViewController;
class Window;

// Which edges and sizes follow the superview when its size changes.
using AutoresizingMask = unsigned;
inline constexpr AutoresizingMask kAutoresizingNone = 0;
inline constexpr AutoresizingMask kAutoresizingFlexibleLeftMargin = 1u << 0;
inline constexpr AutoresizingMask kAutoresizingFlexibleWidth = 1u << 1;
inline constexpr AutoresizingMask kAutoresizingFlexibleRightMargin = 1u << 2;
inline constexpr AutoresizingMask kAutoresizingFlexibleTopMargin = 1u << 3;
inline constexpr AutoresizingMask kAutoresizingFlexibleHeight = 1u << 4;
inline constexpr AutoresizingMask kAutoresizingFlexibleBottomMargin = 1u << 5;

// How a view's drawn contents fill its bounds when their sizes differ.
enum class ContentMode {
  ScaleToFill,
  ScaleAspectFit,
  ScaleAspectFill,
  Redraw,
  Center,
  Top,
  Bottom,
  Left,
  Right,
  TopLeft,
  TopRight,
  BottomLeft,
  BottomRight,
};

// The layer gravity that places contents as `mode` says.
ContentsGravity contentsGravityFor(ContentMode mode);

// Options of view animation blocks (bits may be combined).
using AnimationOptions = unsigned;
inline constexpr AnimationOptions kAnimationOptionNone = 0;
inline constexpr AnimationOptions kAnimationOptionLayoutSubviews = 1u << 0;
// Without it, a view takes no touches while an animation of the block runs
// on it (touches go to what lies under it, as for a view without user
// interaction).
inline constexpr AnimationOptions kAnimationOptionAllowUserInteraction = 1u << 1;
// Start from the values on screen rather than the model values.
inline constexpr AnimationOptions kAnimationOptionBeginFromCurrentState = 1u << 2;
inline constexpr AnimationOptions kAnimationOptionRepeat = 1u << 3;
inline constexpr AnimationOptions kAnimationOptionAutoreverse = 1u << 4;
inline constexpr AnimationOptions kAnimationOptionAllowAnimatedContent = 1u << 7;
// Curve (two bits; ease-in-out by default).
inline constexpr AnimationOptions kAnimationOptionCurveEaseInOut = 0u << 16;
inline constexpr AnimationOptions kAnimationOptionCurveEaseIn = 1u << 16;
inline constexpr AnimationOptions kAnimationOptionCurveEaseOut = 2u << 16;
inline constexpr AnimationOptions kAnimationOptionCurveLinear = 3u << 16;
// Transitions (three bits) for View::transition.
inline constexpr AnimationOptions kAnimationOptionTransitionNone = 0u << 20;
inline constexpr AnimationOptions kAnimationOptionTransitionCrossDissolve = 5u << 20;

class View : public Responder, public LayerDelegate {
 public:
  // Two-phase creation: makes the view, then calls init() and
  // initWithFrame(frame) so that subclass overrides take part.
  template <class T = View, class... Args>
  static std::shared_ptr<T> create(const graphics::Rect& frame = {}, Args&&... args) {
    auto view = std::make_shared<T>(std::forward<Args>(args)...);
    view->setUpLayer();
    view->initWithFrame(frame);
    return view;
  }

  // Two-phase creation from a layout record (view_coding.h): makes the view,
  // then calls initWithCoder(coder).
  template <class T = View, class... Args>
  static std::shared_ptr<T> createWithCoder(const ViewCoder& coder, Args&&... args) {
    auto view = std::make_shared<T>(std::forward<Args>(args)...);
    view->setUpLayer();
    view->initWithCoder(coder);
    return view;
  }

  View() = default;
  ~View() override;

  // Second creation phase. Subclasses call the base first; the frame is set
  // when it returns.
  virtual void initWithFrame(const graphics::Rect& frame);
  // Second creation phase from a layout record: the base sets the frame (as
  // View::initWithFrame, not the subclass's), tag, hidden, alpha,
  // background colour and autoresizing mask, and adds the subviews.
  // Subclasses call the base first, then set themselves up.
  virtual void initWithCoder(const ViewCoder& coder);
  // Writes those into the view's record (subclasses may add their own).
  virtual void encodeWithCoder(ViewEncoder& coder) const;

  // The layer to make for views of this class (a LayerDelegate subclass may
  // return a ShapeLayer, a custom animatable layer, ...).
  virtual std::shared_ptr<Layer> makeLayer();
  const std::shared_ptr<Layer>& layer() const { return layer_; }

  std::shared_ptr<View> sharedView() { return std::static_pointer_cast<View>(shared_from_this()); }

  // --- Geometry ---
  // Frame in the superview (meaningless under a non-identity transform).
  graphics::Rect frame() const;
  void setFrame(const graphics::Rect& frame);
  graphics::Rect bounds() const;
  void setBounds(const graphics::Rect& bounds);
  graphics::Point center() const;
  void setCenter(const graphics::Point& center);
  graphics::AffineTransform transform() const;
  void setTransform(const graphics::AffineTransform& transform);
  // Pixels per point of drawn contents (the screen's scale by default).
  double contentScaleFactor() const;
  void setContentScaleFactor(double scale);

  // --- Look ---
  double alpha() const;
  void setAlpha(double alpha);
  bool isHidden() const;
  virtual void setHidden(bool hidden);
  // Null (clear) means none.
  std::optional<graphics::Color> backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::optional<graphics::Color> color);
  bool clipsToBounds() const;
  void setClipsToBounds(bool clips);
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque) { opaque_ = opaque; }
  ContentMode contentMode() const { return contentMode_; }
  void setContentMode(ContentMode mode);
  // Colour that controls use for highlights; inherited from the superview
  // when unset (blue at the root).
  graphics::Color tintColor() const;
  void setTintColor(std::optional<graphics::Color> color);
  virtual void tintColorDidChange() {}

  // --- Identification and interaction ---
  long tag() const { return tag_; }
  void setTag(long tag) { tag_ = tag; }
  // This view or the first descendant (depth first) with `tag`.
  std::shared_ptr<View> viewWithTag(long tag);
  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
  bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
  void setMultipleTouchEnabled(bool enabled) { multipleTouchEnabled_ = enabled; }
  bool isExclusiveTouch() const { return exclusiveTouch_; }
  void setExclusiveTouch(bool value) { exclusiveTouch_ = value; }

  // --- Hierarchy ---
  std::shared_ptr<View> superview() const { return superview_.lock(); }
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  // The window the view is in, or null.
  std::shared_ptr<Window> window() const;
  void addSubview(const std::shared_ptr<View>& view);
  void insertSubviewAt(const std::shared_ptr<View>& view, std::size_t index);
  void insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling);
  void insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling);
  void exchangeSubviewAt(std::size_t index1, std::size_t index2);
  void bringSubviewToFront(const View* view);
  void sendSubviewToBack(const View* view);
  void removeFromSuperview();
  bool isDescendantOfView(const View* view) const;

  // Hooks around hierarchy changes (the defaults do nothing).
  virtual void willMoveToSuperview(const std::shared_ptr<View>& /*newSuperview*/) {}
  virtual void didMoveToSuperview() {}
  virtual void willMoveToWindow(const std::shared_ptr<Window>& /*newWindow*/) {}
  virtual void didMoveToWindow() {}
  virtual void didAddSubview(const std::shared_ptr<View>& /*subview*/) {}
  virtual void willRemoveSubview(const std::shared_ptr<View>& /*subview*/) {}

  // --- Layout ---
  AutoresizingMask autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(AutoresizingMask mask) { autoresizingMask_ = mask; }
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool value) { autoresizesSubviews_ = value; }
  void setNeedsLayout();
  bool needsLayout() const { return needsLayout_; }
  // Lays out this view (and its subtree) now when marked.
  void layoutIfNeeded();
  // Places subviews; the default does nothing (autoresizing already ran).
  virtual void layoutSubviews() {}
  virtual graphics::Size sizeThatFits(const graphics::Size& size) const;
  void sizeToFit();

  // --- Drawing ---
  // Marks the view for drawRect before the next frame. Only classes that
  // override drawRect get contents (found out at the first display); they
  // draw on the next turn of the main run loop while in a window, even when
  // off-screen.
  void setNeedsDisplay();
  void setNeedsDisplayInRect(const graphics::Rect& rect);
  // Draws the view's contents in its bounds; the default draws nothing.
  virtual void drawRect(const graphics::Rect& rect, graphics::Context& context);

  // --- Conversion between views of one tree (a null view means the window)
  graphics::Point convertPointTo(graphics::Point p, const View* to) const;
  graphics::Point convertPointFrom(graphics::Point p, const View* from) const;
  graphics::Rect convertRectTo(const graphics::Rect& r, const View* to) const;
  graphics::Rect convertRectFrom(const graphics::Rect& r, const View* from) const;

  // --- Hit testing ---
  // The deepest visible, interaction-enabled descendant containing `p`
  // (in this view's coordinates); hidden views, views with alpha below 0.01
  // and views without user interaction are skipped, as are points outside
  // clipping views and views running an animation whose block did not
  // allow user interaction. Subviews are found where they are drawn now
  // (their presentation while they animate).
  virtual std::shared_ptr<View> hitTest(graphics::Point p, const Event* event);
  virtual bool pointInside(graphics::Point p, const Event* event) const;

  // --- Gesture recognisers ---
  void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
  void removeGestureRecognizer(const GestureRecognizer* recognizer);
  const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const {
    return recognizers_;
  }
  // Asked before a recogniser on this view begins; default true.
  virtual bool gestureRecognizerShouldBegin(GestureRecognizer& /*recognizer*/) { return true; }

  // --- Controllers ---
  // The controller whose view this is (weak), set by the controller.
  std::shared_ptr<ViewController> viewController() const { return controller_.lock(); }
  void setViewController(std::weak_ptr<ViewController> controller) { controller_ = std::move(controller); }
  std::shared_ptr<Responder> nextResponder() const override;

  // Resigns the first responder inside this view's subtree. With `force`
  // it resigns even when it refuses. Returns whether it resigned.
  bool endEditing(bool force);

  // --- Associated values for components (key -> any value) ---
  void setAssociatedValue(const std::string& key, std::any value);
  // Null when absent.
  const std::any* associatedValue(const std::string& key) const;
  void removeAssociatedValue(const std::string& key);

  // --- Accessibility ---
  bool isAccessibilityElement() const { return accessibilityElement_; }
  void setIsAccessibilityElement(bool value) { accessibilityElement_ = value; }
  const std::string& accessibilityLabel() const { return accessibilityLabel_; }
  void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
  const std::string& accessibilityHint() const { return accessibilityHint_; }
  void setAccessibilityHint(std::string hint) { accessibilityHint_ = std::move(hint); }
  const std::string& accessibilityValue() const { return accessibilityValue_; }
  void setAccessibilityValue(std::string value) { accessibilityValue_ = std::move(value); }
  const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
  void setAccessibilityIdentifier(std::string id) { accessibilityIdentifier_ = std::move(id); }
  AccessibilityTraits accessibilityTraits() const { return accessibilityTraits_; }
  void setAccessibilityTraits(AccessibilityTraits traits) { accessibilityTraits_ = traits; }
  bool accessibilityViewIsModal() const { return accessibilityViewIsModal_; }
  void setAccessibilityViewIsModal(bool value) { accessibilityViewIsModal_ = value; }
  // The view and everything in it are left out of what assistive technology
  // reads (a decoration that repeats what an element nearby says).
  bool accessibilityElementsHidden() const { return accessibilityElementsHidden_; }
  void setAccessibilityElementsHidden(bool value) { accessibilityElementsHidden_ = value; }

  // --- Animation blocks ---
  // Changes made to animatable view properties (frame, bounds, center,
  // transform, alpha, background colour) inside `animations` animate from
  // their current values over `duration` after `delay`, on the platform
  // clock. `completion` runs on the main thread once every animation begun
  // there has ended: finished = false when one was cancelled or replaced by
  // a later animation of the same property. With duration 0 or nothing
  // animated, the changes apply at once and the completion runs on the next
  // turn of the main run loop with finished = true.
  static void animate(double duration, double delay, AnimationOptions options,
                      const std::function<void()>& animations,
                      std::function<void(bool finished)> completion = {});
  static void animate(double duration, const std::function<void()>& animations,
                      std::function<void(bool finished)> completion = {});
  // Runs `animations` as a transition of `view`'s contents: with the
  // cross-dissolve option the old picture fades into the new one.
  static void transition(const std::shared_ptr<View>& view, double duration,
                         AnimationOptions options, const std::function<void()>& animations,
                         std::function<void(bool finished)> completion = {});
  // Runs `changes` with animations turned off, even inside a block.
  static void performWithoutAnimation(const std::function<void()>& changes);
  static bool areAnimationsEnabled();
  static void setAnimationsEnabled(bool enabled);

  // --- LayerDelegate ---
  bool displayLayer(Layer& layer) override;
  void drawLayerInContext(Layer& layer, graphics::Context& context) override;
  std::optional<std::shared_ptr<Animation>> actionForLayer(Layer& layer,
                                                          const std::string& key) override;
  void layoutSublayersOfLayer(Layer& layer) override;

  // --- Used by windows and the event machinery ---
  void setUpLayer();
  // Tells the subtree it moved to `window` (hooks run).
  void notifyWindowChange(const std::shared_ptr<Window>& oldWindow,
                          const std::shared_ptr<Window>& newWindow);
  // Lays out and redraws the subtree where marked. Called before rendering.
  void prepareSubtreeForDisplay();
  // Applies autoresizing of the subviews after a size change.
  void resizeSubviewsWithOldSize(const graphics::Size& oldSize);

 protected:
  // Set on windows so that window() finds them.
  std::weak_ptr<Window> windowSelf_;

 private:
  void insertSubviewAtIndex(const std::shared_ptr<View>& view, std::size_t index);
  void didChangeSize(const graphics::Size& oldSize);

  enum class DrawState { Unknown, Draws, NoDrawing };

  std::shared_ptr<Layer> layer_;
  DrawState drawState_ = DrawState::Unknown;
  std::weak_ptr<View> superview_;
  std::vector<std::shared_ptr<View>> subviews_;
  std::weak_ptr<Window> window_;
  std::weak_ptr<ViewController> controller_;
  std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
  std::optional<graphics::Color> backgroundColor_;
  std::optional<graphics::Color> tintColor_;
  ContentMode contentMode_ = ContentMode::ScaleToFill;
  AutoresizingMask autoresizingMask_ = kAutoresizingNone;
  bool autoresizesSubviews_ = true;
  bool needsLayout_ = false;
  bool opaque_ = true;
  bool userInteractionEnabled_ = true;
  bool multipleTouchEnabled_ = false;
  bool exclusiveTouch_ = false;
  long tag_ = 0;
  std::map<std::string, std::any> associated_;
  bool accessibilityElement_ = false;
  bool accessibilityViewIsModal_ = false;
  bool accessibilityElementsHidden_ = false;
  std::string accessibilityLabel_;
  std::string accessibilityHint_;
  std::string accessibilityValue_;
  std::string accessibilityIdentifier_;
  AccessibilityTraits accessibilityTraits_ = kAccessibilityTraitNone;
};

}  // namespace platform::ui

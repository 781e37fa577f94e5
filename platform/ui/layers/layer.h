// Layers: the tree that is composited into pixels. Every view has one (the
// view is its delegate); layers can also stand alone inside a view's layer.
// A layer keeps its model values; animations added to it compute
// presentation values on the platform clock (presentationLayer()).
//
// Main thread only, except where noted: another thread hands pixels to a
// layer by posting setContents() to the main run loop.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"
#include "platform/graphics/path.h"
#include "platform/ui/layers/animatable_value.h"

namespace platform::graphics {
class Context;
}

namespace platform::ui {

class Animation;
class Layer;
namespace detail {
struct TransactionGroup;
}

// Where the contents image goes inside the bounds.
enum class ContentsGravity {
  Resize,            // stretched to fill (the default)
  ResizeAspect,      // fit inside, keeping the aspect ratio
  ResizeAspectFill,  // fill, keeping the aspect ratio, cropped by masksToBounds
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

// What a layer asks of whoever owns it (a view, or a component's object).
// Every operation has a default meaning "not answered". Main thread.
class LayerDelegate {
 public:
  virtual ~LayerDelegate() = default;
  // Returns true when the delegate set the layer's contents itself.
  virtual bool displayLayer(Layer& /*layer*/) { return false; }
  // Draws the layer's contents (called when displayLayer did not answer).
  virtual void drawLayerInContext(Layer& /*layer*/, graphics::Context& /*context*/) {}
  // The action for a property change: empty = not answered (the layer
  // decides), a null animation = no action.
  virtual std::optional<std::shared_ptr<Animation>> actionForLayer(Layer& /*layer*/,
                                                                   const std::string& /*key*/) {
    return std::nullopt;
  }
  virtual void layoutSublayersOfLayer(Layer& /*layer*/) {}
};

class Layer : public std::enable_shared_from_this<Layer> {
 public:
  // Two-phase creation: makes the object, then calls init().
  template <class T = Layer, class... Args>
  static std::shared_ptr<T> create(Args&&... args) {
    auto layer = std::make_shared<T>(std::forward<Args>(args)...);
    layer->init();
    return layer;
  }
  static std::shared_ptr<Layer> layer() { return create<Layer>(); }

  Layer() = default;
  virtual ~Layer();
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  // Second creation phase; subclasses call the base first.
  virtual void init() {}

  // --- Geometry (animatable: bounds, position, transform, zPosition) ---
  graphics::Rect bounds() const { return bounds_; }
  void setBounds(const graphics::Rect& bounds);
  // Where the anchor point sits in the superlayer's coordinates.
  graphics::Point position() const { return position_; }
  void setPosition(const graphics::Point& position);
  // Unit coordinates in the bounds; (0.5, 0.5) is the centre.
  graphics::Point anchorPoint() const { return anchorPoint_; }
  void setAnchorPoint(const graphics::Point& anchor);
  double zPosition() const { return zPosition_; }
  void setZPosition(double z);
  graphics::Transform3D transform() const { return transform_; }
  void setTransform(const graphics::Transform3D& transform);
  graphics::AffineTransform affineTransform() const;
  void setAffineTransform(const graphics::AffineTransform& transform);
  // Derived from bounds, position, anchor point and transform.
  graphics::Rect frame() const;
  void setFrame(const graphics::Rect& frame);

  // --- Look (animatable: opacity, colours, widths, radii, shadow) ---
  double opacity() const { return opacity_; }
  void setOpacity(double opacity);
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool value);
  // Clear means none.
  graphics::Color backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(const graphics::Color& color);
  graphics::Color borderColor() const { return borderColor_; }
  void setBorderColor(const graphics::Color& color);
  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double width);
  // Rounds the background and border; with masksToBounds also clips the
  // contents and sublayers.
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double radius);
  graphics::Color shadowColor() const { return shadowColor_; }
  void setShadowColor(const graphics::Color& color);
  double shadowOpacity() const { return shadowOpacity_; }
  void setShadowOpacity(double opacity);
  double shadowRadius() const { return shadowRadius_; }
  void setShadowRadius(double radius);
  graphics::Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(const graphics::Size& offset);
  // The shadow's shape; without one the shadow follows what the layer draws
  // (its background, contents and sublayers).
  const std::optional<graphics::Path>& shadowPath() const { return shadowPath_; }
  void setShadowPath(std::optional<graphics::Path> path);
  // The layer's opacity mask (only its alpha counts), in this layer's
  // coordinates.
  const std::shared_ptr<Layer>& mask() const { return mask_; }
  void setMask(std::shared_ptr<Layer> mask);

  // --- Contents ---
  // The picture shown in the bounds; a null image shows nothing. To hand
  // pixels over from another thread, post the call to the main run loop.
  const graphics::Image& contents() const { return contents_; }
  void setContents(graphics::Image image);
  // The same, for a picture that differs from the contents before only
  // within `changed` (bounds coordinates; the picture as large as the
  // bounds): the compositor then repaints only those rectangles.
  void setContents(graphics::Image image, const std::vector<graphics::Rect>& changed);
  // Where the contents differ from those whose serial was `serial` (a few
  // partial changes back at most), into `changed`; false when that is not
  // known (the whole picture may have changed).
  bool contentsChangedSince(unsigned long serial, std::vector<graphics::Rect>& changed) const;
  ContentsGravity contentsGravity() const { return contentsGravity_; }
  void setContentsGravity(ContentsGravity gravity);
  // Pixels per point of drawn contents (1 by default; views use the screen's).
  double contentsScale() const { return contentsScale_; }
  void setContentsScale(double scale);
  // Opaque layers may skip blending their background (a hint only).
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque) { opaque_ = opaque; }

  // --- Drawing ---
  // Marks the contents stale; display() redraws them before the next frame.
  void setNeedsDisplay();
  // Marks only `rect` (bounds coordinates) stale; marks add up (those that
  // overlap, or past a few, joined), and setNeedsDisplay marks the whole
  // layer.
  void setNeedsDisplayInRect(const graphics::Rect& rect);
  bool needsDisplay() const { return needsDisplay_; }
  // What the last display() was asked to redraw: empty for the whole layer.
  // A delegate that keeps its picture between displays may redraw only these.
  const std::vector<graphics::Rect>& displayedRects() const { return displayedRects_; }
  void displayIfNeeded();
  // Asks the delegate (displayLayer), else draws drawInContext() into a new
  // contents image of bounds x contentsScale pixels.
  virtual void display();
  // Draws the contents; the default asks the delegate's drawLayerInContext.
  virtual void drawInContext(graphics::Context& context);
  // Whether a change of `key` (for example an animated custom property)
  // needs the contents redrawn. Default: false.
  virtual bool needsDisplayForKey(const std::string& key) const;
  // A bounds change marks the contents stale.
  bool needsDisplayOnBoundsChange() const { return needsDisplayOnBoundsChange_; }
  void setNeedsDisplayOnBoundsChange(bool value) { needsDisplayOnBoundsChange_ = value; }

  // Pictures a layer paints while being composited, over its contents image
  // and under its sublayers (tiled layers draw their tiles here). Called by
  // the compositor with the layer's own coordinates current. Default: nothing.
  virtual void compositeContents(graphics::Context& /*context*/) const {}
  // Whether compositeContents() may paint something new without any
  // property of the layer changing (tiles arriving): the compositor then
  // repaints the layer's area every frame. Default: false.
  virtual bool compositesChangingContents() const { return false; }
  // Whether compositeContents(), drawn now at `pixelsPerPoint` on-screen
  // pixels per layer point, would paint every point of `rect` (layer
  // coordinates) opaque, hiding whatever lies beneath. Default: false.
  virtual bool compositedContentsCover(const graphics::Rect& /*rect*/, double /*pixelsPerPoint*/) const {
    return false;
  }
  // Changes whenever the contents picture does (its pixels may be redrawn
  // in place), so that the compositor can tell an unchanged picture.
  unsigned long contentsSerial() const { return contentsSerial_; }
  // Renders this layer and its sublayers into `context` in this layer's own
  // coordinates (the origin of its bounds at the context origin), using the
  // model values, with sublayers in their order (z position ignored).
  void renderInContext(graphics::Context& context);

  // --- Tree ---
  std::shared_ptr<Layer> superlayer() const { return superlayer_.lock(); }
  const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
  void addSublayer(const std::shared_ptr<Layer>& layer);
  void insertSublayerAt(const std::shared_ptr<Layer>& layer, std::size_t index);
  void insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling);
  void insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling);
  void replaceSublayer(const Layer* old, const std::shared_ptr<Layer>& layer);
  // A layer that leaves the display this way (or by a move that takes it
  // out), or whose window goes, loses its animations and those of the layers
  // beneath it at once: each stops with finished = false, its completion
  // posted once to the main run loop.
  void removeFromSuperlayer();
  // Whether this layer is `other` or lies beneath it.
  bool isDescendantOf(const Layer* other) const;
  // Whether this layer is in a tree on display: its root is marked as one.
  bool isOnDisplay() const;
  // Marks this layer as the root of a tree on display (a window's layer
  // while the window is visible). Clearing the mark ends the animations of
  // the whole tree, as removing it would.
  void setDisplayRoot(bool value);

  // Not owned; the view that owns this layer, or a component object.
  LayerDelegate* delegate() const;
  void setDelegate(std::weak_ptr<LayerDelegate> delegate);

  // --- Coordinate conversion between layers of one tree (model values) ---
  graphics::Point convertPointTo(graphics::Point p, const Layer* to) const;
  graphics::Point convertPointFrom(graphics::Point p, const Layer* from) const;
  graphics::Rect convertRectTo(const graphics::Rect& r, const Layer* to) const;
  graphics::Rect convertRectFrom(const graphics::Rect& r, const Layer* from) const;
  // Maps a point of this layer to its superlayer's space.
  graphics::AffineTransform transformToSuperlayer() const;

  // --- Key-value access for animations ---
  // Built-in keys: "bounds", "bounds.size", "bounds.origin", "position",
  // "position.x", "position.y", "anchorPoint", "zPosition", "transform",
  // "transform.rotation.z" ("transform.rotation"), "transform.scale",
  // "transform.scale.x", "transform.scale.y", "transform.translation.x",
  // "transform.translation.y", "opacity", "backgroundColor", "borderColor",
  // "borderWidth", "cornerRadius", "shadowColor", "shadowOpacity",
  // "shadowRadius", "shadowOffset". Any other key is a custom property
  // (stored here; subclasses such as ShapeLayer add their own keys).
  virtual AnimatableValue valueForKey(const std::string& key) const;
  // Sets a property by key, running the key's action (implicit animation)
  // as a named setter does.
  void setValueForKey(const std::string& key, const AnimatableValue& value);
  // The key's action: the delegate's answer, else the defaultActionForKey.
  virtual std::shared_ptr<Animation> actionForKey(const std::string& key);
  // Implicit animation of standalone layers: a basic animation from the
  // presentation value over the transaction's duration (0.25 s). Null for
  // keys that do not animate.
  static bool isAnimatableKey(const std::string& key);

  // --- Animations ---
  // Adds a copy of `animation` under `key` (empty: a unique key), replacing
  // (and stopping with finished = false) one under the same key.
  void addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key = "");
  // The running copy under `key`, or null.
  std::shared_ptr<Animation> animationForKey(const std::string& key) const;
  std::vector<std::string> animationKeys() const;
  void removeAnimationForKey(const std::string& key);
  void removeAllAnimations();
  bool hasAnimations() const { return !animations_.empty(); }

  // A copy of this layer carrying the values on screen now (model values
  // with running animations applied), without sublayers. Returns a copy
  // even without animations.
  std::shared_ptr<Layer> presentationLayer() const;
  // The model layer of a presentation copy; null for model layers.
  std::shared_ptr<Layer> modelLayer() const { return model_.lock(); }
  // Makes an empty layer of this layer's class for presentation copies.
  // Layer subclasses with state of their own override it (return
  // Layer::create<MyLayer>()) and initWithLayer().
  virtual std::shared_ptr<Layer> makeLayerOfSameClass() const;
  // Copies `other`'s values (not its sublayers or animations); subclasses
  // call the base first, then copy their own state.
  virtual void initWithLayer(const Layer& other);

  // Free per-layer storage for components (not animatable, not rendered).
  const std::map<std::string, AnimatableValue>& customValues() const { return custom_; }

  // --- Used by the compositor and the animation scheduler ---
  // Old picture and progress of a running transition, if any.
  struct TransitionState {
    graphics::Image before;
    graphics::Rect beforeBounds;
    double fraction = 0;  // 0: only the old picture, 1: only the new
  };
  struct RunningAnimation {
    std::string key;
    std::shared_ptr<Animation> animation;  // the layer's own copy
    double beginTime = 0;                  // clock time
    double passDuration = 0;               // resolved duration of one pass
    double endTime = 0;                    // clock time; infinite when repeating forever
    unsigned long sequence = 0;            // order of addition
    bool started = false;                  // its begin time has come (the delegate was told)
    bool ended = false;                    // ran to its end, kept (not removed on completion)
    graphics::Image transitionBefore;      // transitions: the picture when added
    graphics::Rect transitionBounds;
    std::vector<std::shared_ptr<detail::TransactionGroup>> groups;
  };
  const std::vector<std::shared_ptr<RunningAnimation>>& runningAnimations() const { return animations_; }
  // The running transition's state in a presentation copy.
  const std::optional<TransitionState>& transitionState() const { return presentationTransition_; }
  // Tells the delegate that `running` starts (its begin time has come).
  void startRunningAnimation(const std::shared_ptr<RunningAnimation>& running);
  // Ends `running` as finished (its time is over).
  void endRunningAnimation(const std::shared_ptr<RunningAnimation>& running);

 protected:
  // Sets a built-in or custom key without running actions; subclasses with
  // keys of their own override it and call the base for the rest.
  virtual bool setValueForKeyRaw(const std::string& key, const AnimatableValue& value);
  // Property setters of subclasses bracket the store with these two: the
  // first asks actionForKey (while the old value is still in place), the
  // second adds the action's animation and schedules a redraw when
  // needsDisplayForKey says so.
  void willChangeValue(const std::string& key);
  void didChangeValue(const std::string& key);

 private:
  friend class Animation;
  friend class PropertyAnimation;
  friend class KeyframeAnimation;
  void stopAnimation(std::shared_ptr<RunningAnimation> running, bool finished);
  // Takes this layer out of its superlayer's list, animations untouched;
  // returns the reference the superlayer held (null when it had none).
  std::shared_ptr<Layer> detachFromSuperlayer();
  void scheduleDisplay();

  graphics::Rect bounds_;
  graphics::Point position_;
  graphics::Point anchorPoint_{0.5, 0.5};
  double zPosition_ = 0;
  graphics::Transform3D transform_;
  double opacity_ = 1;
  bool hidden_ = false;
  bool masksToBounds_ = false;
  graphics::Color backgroundColor_ = graphics::kClearColor;
  graphics::Color borderColor_ = graphics::kBlackColor;
  double borderWidth_ = 0;
  double cornerRadius_ = 0;
  graphics::Color shadowColor_ = graphics::kBlackColor;
  double shadowOpacity_ = 0;
  double shadowRadius_ = 3;
  graphics::Size shadowOffset_{0, -3};
  std::optional<graphics::Path> shadowPath_;
  std::shared_ptr<Layer> mask_;
  graphics::Image contents_;
  ContentsGravity contentsGravity_ = ContentsGravity::Resize;
  double contentsScale_ = 1;
  unsigned long contentsSerial_ = 0;
  // The last partial changes of the contents, from the picture of one
  // serial to the next, by their count modulo their number.
  struct ContentsChange {
    unsigned long from = 0;
    unsigned long to = 0;
    std::vector<graphics::Rect> rects;
  };
  std::array<ContentsChange, 4> contentsChanges_;
  std::size_t contentsChangeCount_ = 0;
  bool opaque_ = false;
  bool needsDisplay_ = false;
  std::vector<graphics::Rect> staleRects_;  // empty: the whole layer
  std::vector<graphics::Rect> displayedRects_;
  bool needsDisplayOnBoundsChange_ = false;

  std::weak_ptr<Layer> superlayer_;
  std::vector<std::shared_ptr<Layer>> sublayers_;
  std::weak_ptr<LayerDelegate> delegate_;
  std::map<std::string, AnimatableValue> custom_;
  std::vector<std::shared_ptr<RunningAnimation>> animations_;
  std::weak_ptr<Layer> model_;
  std::optional<TransitionState> presentationTransition_;
  std::shared_ptr<Animation> pendingAction_;
  bool presented_ = false;
  bool displayRoot_ = false;

 public:
  // Set once the layer was part of a displayed tree: only then do property
  // changes run implicit actions (a layer being set up does not animate).
  bool wasPresented() const { return presented_; }
  void markPresented() { presented_ = true; }
};

// Debug-build check that the caller is on the main thread.
void assertMainThread();

}  // namespace platform::ui

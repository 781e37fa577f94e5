/*
 * Implements the layer model. Geometry and look setters go through willChangeValue and
 * didChangeValue, which ask actionForKey for an implicit animation and add it once the new value
 * is stored. setNeedsDisplay and setNeedsDisplayInRect mark redraws, which display performs into
 * pooled surfaces; each new picture gets a serial that contentsChangedSince can trace back.
 * Sublayers are held by shared pointers with a weak link up, and a subtree leaving the display has
 * its animations ended. Animation callbacks are posted to the main loop, and presentationLayer
 * applies running animations to a copy at the current media time.
 */
#include "platform/ui/layers/layer.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

#include "platform/graphics/context.h"
#include "platform/threads/run_loop.h"
#include "platform/ui/layers/animation.h"
#include "platform/ui/layers/animation_engine.h"
#include "platform/ui/layers/compositor.h"
#include "platform/ui/layers/damage_rects.h"
#include "platform/ui/layers/surface_pool.h"
#include "platform/ui/layers/transaction.h"

namespace platform::ui {

namespace g = platform::graphics;

void assertMainThread() {
#ifndef NDEBUG
  assert(threads::RunLoop::isMainThread() && "UI objects are main-thread only");
#endif
}

namespace {

// Numbers added animations in order; the number also names one added with an empty key, as
// "animation-7".
unsigned long nextSequence() {
  static unsigned long sequence = 0;
  return ++sequence;
}

// Gives each new contents picture its own serial; contentsChangedSince and the change ring link
// pictures through these.
unsigned long nextContentsSerial() {
  static unsigned long serial = 0;
  return ++serial;
}

struct TransformParts {
  double sx, sy, angle, tx, ty;
};

// The first two rows' lengths give the scales and the first row's direction gives the angle. A 90°
// rotation scaled by 2 has m11 = 0, m12 = 2, giving sx = 2 and angle π/2. Skew and z terms have no
// part here.
TransformParts partsOf(const g::Transform3D& t) {
  return {std::hypot(t.m11, t.m12), std::hypot(t.m21, t.m22), std::atan2(t.m12, t.m11), t.m41, t.m42};
}

// Scale, then rotation about the origin, then translation. For positive scales partsOf gives back
// the same parts, which lets setValueForKeyRaw replace one part and keep the rest.
g::Transform3D compose(const TransformParts& p) {
  return g::concat(g::concat(g::makeScale3D(p.sx, p.sy, 1), g::makeRotation3D(p.angle, 0, 0, 1)),
                   g::makeTranslation3D(p.tx, p.ty, 0));
}

template <class T>
bool read(const AnimatableValue& v, T& out) {
  if (const T* p = std::get_if<T>(&v)) {
    out = *p;
    return true;
  }
  return false;
}

// Nothing draws a tree that left the display: its animations end now rather
// than at their end time (a repeating one never would), so that their
// completions run and let go of what they hold.
void endAnimationsOfTree(Layer& layer) {
  layer.removeAllAnimations();
  if (auto mask = layer.mask()) endAnimationsOfTree(*mask);
  for (const auto& sublayer : std::vector(layer.sublayers())) endAnimationsOfTree(*sublayer);
}

}  // namespace

Layer::~Layer() {
  // Animations that never ended still owe their delegates and transactions
  // an answer.
  for (auto& running : animations_) {
    // The posted callback holds its own pointer to the animation, so the animation is still alive
    // when it runs after this layer is gone; groups hear at once that it did not finish.
    auto animation = running->animation;
    for (auto& group : running->groups) group->animationStopped(false);
    if (animation->delegate() || animation->completion()) {
      detail::postToMainLoop([animation] {
        if (animation->delegate()) animation->delegate()->animationDidStop(*animation, false);
        if (animation->completion()) animation->completion()(false);
      });
    }
  }
  for (auto& sublayer : sublayers_) sublayer->superlayer_.reset();
}

// --- Geometry ---

#define LAYER_SETTER(key, field, value)  \
  do {                                    \
    if (field == value) return;           \
    willChangeValue(key);                 \
    field = value;                        \
    didChangeValue(key);                  \
  } while (0)

void Layer::setBounds(const g::Rect& bounds) {
  if (bounds_ == bounds) return;
  // Only a change of size can trigger a redraw, and then only with needsDisplayOnBoundsChange_
  // set; a new origin alone keeps the picture.
  const bool resized = bounds_.size != bounds.size;
  willChangeValue("bounds");
  bounds_ = bounds;
  didChangeValue("bounds");
  if (resized && needsDisplayOnBoundsChange_) setNeedsDisplay();
}

// Each of these returns early on an equal value, so no implicit animation is made. Otherwise
// willChangeValue picks the action before the store, and didChangeValue adds it after.
void Layer::setPosition(const g::Point& position) { LAYER_SETTER("position", position_, position); }
void Layer::setAnchorPoint(const g::Point& anchor) { LAYER_SETTER("anchorPoint", anchorPoint_, anchor); }
void Layer::setZPosition(double z) { LAYER_SETTER("zPosition", zPosition_, z); }
void Layer::setTransform(const g::Transform3D& t) { LAYER_SETTER("transform", transform_, t); }

g::AffineTransform Layer::affineTransform() const { return g::affineTransform(transform_); }

void Layer::setAffineTransform(const g::AffineTransform& t) { setTransform(g::makeTransform3D(t)); }

// Bounds mapped into the superlayer: bounds (0, 0, 100, 50), anchor (0.5, 0.5), position (200,
// 100) and no transform give frame (150, 75, 100, 50).
g::Rect Layer::frame() const {
  return g::apply(transformToSuperlayer(), bounds_);
}

void Layer::setFrame(const g::Rect& frame) {
  const g::Rect f = g::standardize(frame);
  if (g::isIdentity(transform_)) {
    // Without a transform, the anchor's share of the frame places the layer: frame (150, 75, 100,
    // 50) with anchor (0.5, 0.5) gives position (200, 100).
    setPosition({f.origin.x + anchorPoint_.x * f.size.width, f.origin.y + anchorPoint_.y * f.size.height});
    setBounds({bounds_.origin, f.size});
    return;
  }
  // Under a transform the frame's centre places the layer; the size is the
  // frame's size with the transform's scale taken out.
  const g::AffineTransform t = affineTransform();
  // The transformed unit square gives the scale. A 2× scale makes it 2 wide, so a 200-wide frame
  // gets bounds 100 wide; a zero width is taken as 1 rather than divided by.
  const g::Rect unit = g::apply(t, g::makeRect(0, 0, 1, 1));
  const double sx = unit.size.width > 0 ? unit.size.width : 1;
  const double sy = unit.size.height > 0 ? unit.size.height : 1;
  setBounds({bounds_.origin, {f.size.width / sx, f.size.height / sy}});
  // With the new size in place, the position shifts by the gap between the wanted centre and the
  // current one.
  const g::Rect now = this->frame();
  setPosition({position_.x + g::midX(f) - g::midX(now), position_.y + g::midY(f) - g::midY(now)});
}

g::AffineTransform Layer::transformToSuperlayer() const {
  const double ax = bounds_.origin.x + anchorPoint_.x * bounds_.size.width;
  const double ay = bounds_.origin.y + anchorPoint_.y * bounds_.size.height;
  g::AffineTransform t = g::makeTranslation(-ax, -ay);
  t = g::concat(t, g::affineTransform(transform_));
  // Anchor to origin, then transform, then move to position. A 90° rotation therefore turns the
  // layer about its anchor, not about a corner of its bounds.
  return g::concat(t, g::makeTranslation(position_.x, position_.y));
}

// --- Look ---

void Layer::setOpacity(double opacity) { LAYER_SETTER("opacity", opacity_, opacity); }

void Layer::setHidden(bool hidden) {
  // Hidden, masksToBounds, shadowPath, mask and contentsGravity skip willChangeValue, so they
  // never animate implicitly; all but hidden schedule display even when the value is unchanged.
  if (hidden_ == hidden) return;
  hidden_ = hidden;
  scheduleDisplay();
}

void Layer::setMasksToBounds(bool value) {
  masksToBounds_ = value;
  scheduleDisplay();
}

void Layer::setBackgroundColor(const g::Color& c) { LAYER_SETTER("backgroundColor", backgroundColor_, c); }
void Layer::setBorderColor(const g::Color& c) { LAYER_SETTER("borderColor", borderColor_, c); }
void Layer::setBorderWidth(double w) { LAYER_SETTER("borderWidth", borderWidth_, w); }
void Layer::setCornerRadius(double r) { LAYER_SETTER("cornerRadius", cornerRadius_, r); }
void Layer::setShadowColor(const g::Color& c) { LAYER_SETTER("shadowColor", shadowColor_, c); }
void Layer::setShadowOpacity(double o) { LAYER_SETTER("shadowOpacity", shadowOpacity_, o); }
void Layer::setShadowRadius(double r) { LAYER_SETTER("shadowRadius", shadowRadius_, r); }
void Layer::setShadowOffset(const g::Size& o) { LAYER_SETTER("shadowOffset", shadowOffset_, o); }

void Layer::setShadowPath(std::optional<g::Path> path) {
  shadowPath_ = std::move(path);
  scheduleDisplay();
}

void Layer::setMask(std::shared_ptr<Layer> mask) {
  mask_ = std::move(mask);
  scheduleDisplay();
}

void Layer::setContents(g::Image image) {
  // A whole new picture: no ring entry leads to its serial, so contentsChangedSince returns false
  // for any serial from before it.
  assertMainThread();
  contents_ = std::move(image);
  contentsSerial_ = nextContentsSerial();
  scheduleDisplay();
}

void Layer::setContents(g::Image image, const std::vector<g::Rect>& changed) {
  assertMainThread();
  // Takes one slot of a fixed ring, reused oldest first. The entry links the serial before to the
  // serial after, together with where the picture differs.
  ContentsChange& change = contentsChanges_[contentsChangeCount_++ % contentsChanges_.size()];
  change.from = contentsSerial_;
  change.rects.assign(changed.begin(), changed.end());
  contents_ = std::move(image);
  contentsSerial_ = nextContentsSerial();
  change.to = contentsSerial_;
  scheduleDisplay();
}

bool Layer::contentsChangedSince(unsigned long serial, std::vector<g::Rect>& changed) const {
  changed.clear();
  // Back from the picture on show, one partial change at a time, to the
  // picture of `serial`: any other change on the way breaks the chain.
  unsigned long reached = contentsSerial_;
  // Example: changes 5→6 with rect A and 6→7 with rect B, picture 7 on show, asked for 5. The
  // newest step adds B and reaches 6; the next adds A and matches 5, giving true with B, A. The
  // walk stops after the ring size or the change count, whichever is less. Asking for the serial
  // on show returns false. On false, `changed` may still hold rects gathered so far.
  for (std::size_t back = 1; back <= contentsChanges_.size() && back <= contentsChangeCount_; ++back) {
    const ContentsChange& change = contentsChanges_[(contentsChangeCount_ - back) % contentsChanges_.size()];
    if (change.to != reached) return false;
    changed.insert(changed.end(), change.rects.begin(), change.rects.end());
    if (change.from == serial) return true;
    reached = change.from;
  }
  return false;
}

void Layer::setContentsGravity(ContentsGravity gravity) {
  contentsGravity_ = gravity;
  scheduleDisplay();
}

void Layer::setContentsScale(double scale) {
  // The negated test also turns away NaN and zero. A new scale redraws only a layer that redraws
  // on resize or already has contents.
  if (!(scale > 0) || contentsScale_ == scale) return;
  contentsScale_ = scale;
  if (needsDisplayOnBoundsChange_ || !contents_.isNull()) setNeedsDisplay();
}

// --- Drawing ---

void Layer::setNeedsDisplay() {
  // Whole layer stale: needsDisplay_ with an empty staleRects_ means everything, which
  // setNeedsDisplayInRect relies on.
  needsDisplay_ = true;
  staleRects_.clear();
  scheduleDisplay();
}

void Layer::setNeedsDisplayInRect(const g::Rect& rect) {
  // Marks that overlap or nearly touch are joined; far-apart ones stay
  // apart up to this many (pictures playing all over a page), past which
  // the two whose union wastes least are joined.
  constexpr std::size_t kMaximumStaleRects = 32;
  constexpr double kNearlyTouching = 2;
  if (g::isEmpty(rect)) return;
  // If the layer is not yet stale, this rect becomes the first mark. If it is already wholly stale
  // (empty list), the rect adds nothing and the list stays empty.
  if (!needsDisplay_) {
    staleRects_.assign(1, rect);
  } else if (!staleRects_.empty()) {
    detail::addDamageRect(staleRects_, rect, kNearlyTouching, kMaximumStaleRects);
  }
  needsDisplay_ = true;
  scheduleDisplay();
}

void Layer::displayIfNeeded() {
  if (needsDisplay_) display();
}

void Layer::display() {
  // Cleared before drawing, so a setNeedsDisplay made from inside drawInContext marks the layer
  // again for the next pass.
  needsDisplay_ = false;
  // Swapped, not copied: neither list allocates once it has grown.
  std::swap(displayedRects_, staleRects_);
  staleRects_.clear();
  // A delegate that displays the layer itself takes over: no surface is drawn and the serial is
  // not changed here.
  if (auto* d = delegate(); d && d->displayLayer(*this)) return;
  const g::Rect b = g::standardize(bounds_);
  // Empty or infinite bounds leave no picture, yet the layer still takes a fresh serial, as any
  // new picture does.
  if (g::isEmpty(b) || !std::isfinite(b.size.width) || !std::isfinite(b.size.height)) {
    contents_ = {};
    contentsSerial_ = nextContentsSerial();
    return;
  }
  // Redrawn into a pooled surface that no image holds any more, often this
  // layer's picture before last; drawing starts from transparent.
  const auto lease = detail::contentsSurfaces().acquire(b.size, contentsScale_);
  {
    g::Context context = lease.surface->beginDrawing(false);
    // A fresh surface already starts transparent; a reused one keeps its old pixels and is cleared
    // over the bounds' size.
    if (!lease.fresh) context.clearRect(g::makeRect(0, 0, b.size.width, b.size.height));
    // The bounds origin lands on the surface's (0, 0), so drawing in layer coordinates fills the
    // surface.
    context.translateCTM(-b.origin.x, -b.origin.y);
    // Code that asks for the current context finds this one while drawInContext runs. The braces
    // end the context before the surface's image is taken.
    g::pushCurrentContext(&context);
    drawInContext(context);
    g::popCurrentContext();
  }
  contents_ = lease.surface->image();
  contentsSerial_ = nextContentsSerial();
}

void Layer::drawInContext(g::Context& context) {
  if (auto* d = delegate()) d->drawLayerInContext(*this, context);
}

bool Layer::needsDisplayForKey(const std::string&) const { return false; }

void Layer::renderInContext(g::Context& context) { detail::renderModelLayer(*this, context); }

void Layer::scheduleDisplay() { detail::scheduleDisplayPass(); }

// --- Tree ---

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
  insertSublayerAt(layer, sublayers_.size());
}

void Layer::insertSublayerAt(const std::shared_ptr<Layer>& layerRef, std::size_t index) {
  assertMainThread();
  // `layerRef` may live in sublayers_, which changes below.
  const std::shared_ptr<Layer> layer = layerRef;
  // Turns away null, this layer and any of its ancestors, since isDescendantOf counts this layer
  // too; adding an ancestor would make a loop.
  if (!layer || layer.get() == this || isDescendantOf(layer.get())) return;
  bool wasOnDisplay = false;
  if (layer->superlayer().get() == this) {
    auto it = std::find(sublayers_.begin(), sublayers_.end(), layer);
    const auto oldIndex = static_cast<std::size_t>(it - sublayers_.begin());
    sublayers_.erase(it);
    // Moving within this layer: erasing first shifts later indexes down. Moving b to index 3 in
    // [a, b, c, d] erases it, lowers 3 to 2, and gives [a, c, b, d].
    if (index > oldIndex) --index;
  } else {
    wasOnDisplay = layer->isOnDisplay();
    layer->detachFromSuperlayer();
  }
  index = std::min(index, sublayers_.size());
  sublayers_.insert(sublayers_.begin() + static_cast<long>(index), layer);
  layer->superlayer_ = weak_from_this();
  scheduleDisplay();
  // Ends animations only when the layer leaves a displayed tree for one not on display; a move
  // within the same parent keeps them.
  if (wasOnDisplay && !layer->isOnDisplay()) endAnimationsOfTree(*layer);
}

void Layer::insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling) {
  auto it = std::find_if(sublayers_.begin(), sublayers_.end(),
                         [&](const auto& l) { return l.get() == sibling; });
  // A sibling that is not found puts the layer at the bottom here, and on top in
  // insertSublayerAbove.
  insertSublayerAt(layer, it == sublayers_.end() ? 0 : static_cast<std::size_t>(it - sublayers_.begin()));
}

void Layer::insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling) {
  auto it = std::find_if(sublayers_.begin(), sublayers_.end(),
                         [&](const auto& l) { return l.get() == sibling; });
  insertSublayerAt(layer, it == sublayers_.end() ? sublayers_.size()
                                                 : static_cast<std::size_t>(it - sublayers_.begin()) + 1);
}

void Layer::replaceSublayer(const Layer* old, const std::shared_ptr<Layer>& layer) {
  auto it = std::find_if(sublayers_.begin(), sublayers_.end(),
                         [&](const auto& l) { return l.get() == old; });
  if (it == sublayers_.end()) return;
  // The index is taken before removal; insertSublayerAt then fills the gap the old layer left.
  const auto index = static_cast<std::size_t>(it - sublayers_.begin());
  (*it)->removeFromSuperlayer();
  insertSublayerAt(layer, index);
}

void Layer::removeFromSuperlayer() {
  const bool wasOnDisplay = isOnDisplay();
  // This layer may be owned only by its superlayer.
  if (auto keep = detachFromSuperlayer(); keep && wasOnDisplay) endAnimationsOfTree(*this);
}

std::shared_ptr<Layer> Layer::detachFromSuperlayer() {
  auto parent = superlayer_.lock();
  // The link up is cleared even when the parent is already gone. Null is returned when there was
  // no parent or the parent no longer lists this layer.
  superlayer_.reset();
  if (!parent) return nullptr;
  auto& siblings = parent->sublayers_;
  auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& l) { return l.get() == this; });
  if (it == siblings.end()) return nullptr;
  auto detached = *it;
  siblings.erase(it);
  scheduleDisplay();
  return detached;
}

bool Layer::isOnDisplay() const {
  const Layer* root = this;
  while (auto parent = root->superlayer_.lock()) root = parent.get();
  return root->displayRoot_;
}

void Layer::setDisplayRoot(bool value) {
  assertMainThread();
  if (displayRoot_ == value) return;
  displayRoot_ = value;
  // Turning the flag off ends the animations of the whole tree below, mask layers included;
  // turning it on starts nothing.
  if (!value) endAnimationsOfTree(*this);
}

bool Layer::isDescendantOf(const Layer* other) const {
  for (const Layer* l = this; l; l = l->superlayer_.lock().get()) {
    if (l == other) return true;
  }
  return false;
}

LayerDelegate* Layer::delegate() const { return delegate_.lock().get(); }

void Layer::setDelegate(std::weak_ptr<LayerDelegate> delegate) { delegate_ = std::move(delegate); }

// --- Conversion ---

namespace {

g::AffineTransform toRoot(const Layer* layer) {
  // Applies each transformToSuperlayer from this layer upward, the root's included, so the result
  // maps into the space the root is placed in.
  g::AffineTransform t;
  for (const Layer* l = layer; l; ) {
    auto parent = l->superlayer();
    t = g::concat(t, l->transformToSuperlayer());
    l = parent.get();
  }
  return t;
}

g::AffineTransform between(const Layer* from, const Layer* to) {
  g::AffineTransform t = toRoot(from);
  // Goes through the shared top space: up from `from`, then back down into `to`; a null `to` stops
  // at the top.
  if (to) t = g::concat(t, g::invert(toRoot(to)));
  return t;
}

}  // namespace

g::Point Layer::convertPointTo(g::Point p, const Layer* to) const { return g::apply(between(this, to), p); }
g::Point Layer::convertPointFrom(g::Point p, const Layer* from) const {
  return g::apply(g::invert(between(this, from)), p);
}
g::Rect Layer::convertRectTo(const g::Rect& r, const Layer* to) const { return g::apply(between(this, to), r); }
g::Rect Layer::convertRectFrom(const g::Rect& r, const Layer* from) const {
  return g::apply(g::invert(between(this, from)), r);
}

// --- Key-value ---

AnimatableValue Layer::valueForKey(const std::string& key) const {
  // Rotation and scale keys are read from the decomposed transform, and translation straight from
  // m41 and m42. Any other key comes from custom_, or is an empty value when absent.
  if (key == "bounds") return bounds_;
  if (key == "bounds.size") return bounds_.size;
  if (key == "bounds.origin") return bounds_.origin;
  if (key == "position") return position_;
  if (key == "position.x") return position_.x;
  if (key == "position.y") return position_.y;
  if (key == "anchorPoint") return anchorPoint_;
  if (key == "zPosition") return zPosition_;
  if (key == "transform") return transform_;
  if (key == "transform.rotation.z" || key == "transform.rotation") return partsOf(transform_).angle;
  if (key == "transform.scale" || key == "transform.scale.x") return partsOf(transform_).sx;
  if (key == "transform.scale.y") return partsOf(transform_).sy;
  if (key == "transform.translation.x") return transform_.m41;
  if (key == "transform.translation.y") return transform_.m42;
  if (key == "opacity") return opacity_;
  if (key == "backgroundColor") return backgroundColor_;
  if (key == "borderColor") return borderColor_;
  if (key == "borderWidth") return borderWidth_;
  if (key == "cornerRadius") return cornerRadius_;
  if (key == "shadowColor") return shadowColor_;
  if (key == "shadowOpacity") return shadowOpacity_;
  if (key == "shadowRadius") return shadowRadius_;
  if (key == "shadowOffset") return shadowOffset_;
  auto it = custom_.find(key);
  return it == custom_.end() ? AnimatableValue{} : it->second;
}

bool Layer::setValueForKeyRaw(const std::string& key, const AnimatableValue& v) {
  // Stores without notifying anyone and without an implicit action. Returns false when the value's
  // type does not fit the key, leaving the field as it was.
  double d = 0;
  g::Point p;
  g::Size s;
  if (key == "bounds") return read(v, bounds_);
  if (key == "bounds.size") return read(v, bounds_.size);
  if (key == "bounds.origin") return read(v, bounds_.origin);
  if (key == "position") return read(v, position_);
  if (key == "position.x") return read(v, position_.x);
  if (key == "position.y") return read(v, position_.y);
  if (key == "anchorPoint") return read(v, anchorPoint_);
  if (key == "zPosition") return read(v, zPosition_);
  if (key == "transform") return read(v, transform_);
  // A transform part is set by decomposing, replacing one part and recomposing. Setting
  // transform.scale to 2 on a layer rotated 30° keeps the 30°, but skew or z terms in the old
  // transform are not kept. An unknown transform key is refused rather than stored in custom_.
  if (key.rfind("transform.", 0) == 0) {
    if (!read(v, d)) return false;
    TransformParts parts = partsOf(transform_);
    if (key == "transform.rotation.z" || key == "transform.rotation") {
      parts.angle = d;
    } else if (key == "transform.scale") {
      parts.sx = parts.sy = d;
    } else if (key == "transform.scale.x") {
      parts.sx = d;
    } else if (key == "transform.scale.y") {
      parts.sy = d;
    } else if (key == "transform.translation.x") {
      parts.tx = d;
    } else if (key == "transform.translation.y") {
      parts.ty = d;
    } else {
      return false;
    }
    transform_ = compose(parts);
    return true;
  }
  if (key == "opacity") return read(v, opacity_);
  if (key == "backgroundColor") return read(v, backgroundColor_);
  if (key == "borderColor") return read(v, borderColor_);
  if (key == "borderWidth") return read(v, borderWidth_);
  if (key == "cornerRadius") return read(v, cornerRadius_);
  if (key == "shadowColor") return read(v, shadowColor_);
  if (key == "shadowOpacity") return read(v, shadowOpacity_);
  if (key == "shadowRadius") return read(v, shadowRadius_);
  if (key == "shadowOffset") return read(v, shadowOffset_);
  (void)p;
  (void)s;
  custom_[key] = v;
  return true;
}

void Layer::setValueForKey(const std::string& key, const AnimatableValue& value) {
  assertMainThread();
  // Equal values return early, so no action is made and no display is scheduled.
  if (valueForKey(key) == value) return;
  willChangeValue(key);
  setValueForKeyRaw(key, value);
  didChangeValue(key);
}

bool Layer::isAnimatableKey(const std::string& key) {
  // Only these keys get a default implicit animation from actionForKey; a custom_ key outside this
  // list never does.
  static const char* const kKeys[] = {
      "bounds", "bounds.size", "bounds.origin", "position", "position.x", "position.y",
      "anchorPoint", "zPosition", "transform", "transform.rotation.z", "transform.rotation",
      "transform.scale", "transform.scale.x", "transform.scale.y", "transform.translation.x",
      "transform.translation.y", "opacity", "backgroundColor", "borderColor", "borderWidth",
      "cornerRadius", "shadowColor", "shadowOpacity", "shadowRadius", "shadowOffset",
      "strokeStart", "strokeEnd", "lineWidth", "fillColor", "strokeColor"};
  for (const char* k : kKeys) {
    if (key == k) return true;
  }
  return false;
}

std::shared_ptr<Animation> Layer::actionForKey(const std::string& key) {
  if (auto* d = delegate()) {
    // Any answer the delegate gives is used as it is, even an empty animation, which turns the
    // action off; only no answer falls through to the default.
    if (auto answer = d->actionForLayer(*this, key)) return *answer;
  }
  // No default action before presented_ is set, inside a transaction that disables actions, or for
  // keys outside the animatable list.
  if (!presented_ || detail::transactionDisablesActions() || !isAnimatableKey(key)) return nullptr;
  auto animation = BasicAnimation::animationWithKeyPath(key);
  // Starts from what is on screen, so a change made mid-animation continues from the shown value
  // rather than jumping from the old model value.
  animation->setFromValue(presentationLayer()->valueForKey(key));
  animation->setDuration(detail::transactionAnimationDuration());
  animation->setTimingFunction(detail::transactionTimingFunction());
  return animation;
}

void Layer::willChangeValue(const std::string& key) {
  // Runs before the store, so the action's from-value is still the old one. There is a single
  // pending slot, taken by the next didChangeValue.
  pendingAction_ = actionForKey(key);
}

void Layer::didChangeValue(const std::string& key) {
  auto action = std::move(pendingAction_);
  pendingAction_.reset();
  if (action) addAnimation(action, key);
  if (needsDisplayForKey(key)) setNeedsDisplay();
  else scheduleDisplay();
}

// --- Animations ---

void Layer::addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key) {
  assertMainThread();
  if (!animation) return;
  auto running = std::make_shared<RunningAnimation>();
  running->sequence = nextSequence();
  running->key = key.empty() ? "animation-" + std::to_string(running->sequence) : key;
  // The animation is copied, so later edits to the caller's object do not touch what runs. A
  // positive beginTime is an absolute media time; zero or less means now.
  running->animation = animation->copy();
  const double now = detail::mediaTime();
  running->beginTime = running->animation->beginTime() > 0 ? running->animation->beginTime() : now;
  running->passDuration = running->animation->resolvedDuration(detail::transactionAnimationDuration());
  // For example, begin 10 s and active duration 0.5 s give end 10.5 s.
  running->endTime = running->beginTime + running->animation->activeDuration(running->passDuration);
  if (dynamic_cast<Transition*>(running->animation.get())) {
    // A transition renders the model layer as it is now into an image at no less than screen
    // scale. presentationLayer later hands out that before-image with the bounds and progress.
    const g::Rect b = g::standardize(bounds_);
    running->transitionBounds = b;
    if (!g::isEmpty(b)) {
      const double scale = std::max(contentsScale_, detail::screenScale());
      g::Context context(b.size, scale, false);
      context.translateCTM(-b.origin.x, -b.origin.y);
      detail::renderModelLayer(*this, context);
      running->transitionBefore = context.makeImage();
    }
  }
  // Each transaction group open at this moment counts this animation until it stops.
  running->groups = detail::openTransactionGroups();
  for (auto& group : running->groups) group->animationAdded();

  // Keeps keys unique: an animation already under this key is stopped as unfinished before the new
  // one joins.
  for (const auto& existing : animations_) {
    if (existing->key == running->key) {
      stopAnimation(existing, false);
      break;
    }
  }
  animations_.push_back(running);
  // One that begins later is started by the scheduler when its time comes:
  // a delegate that shows something in animationDidStart must not show it
  // during the delay.
  if (running->beginTime <= now) startRunningAnimation(running);
  detail::scheduleAnimations(shared_from_this());
  scheduleDisplay();
}

std::shared_ptr<Animation> Layer::animationForKey(const std::string& key) const {
  for (const auto& running : animations_) {
    if (running->key == key) return running->animation;
  }
  return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
  std::vector<std::string> keys;
  for (const auto& running : animations_) keys.push_back(running->key);
  return keys;
}

void Layer::removeAnimationForKey(const std::string& key) {
  // A still-running animation is reported as unfinished; one already reported at its end is just
  // taken out.
  for (const auto& running : animations_) {
    if (running->key == key) {
      stopAnimation(running, running->ended);
      return;
    }
  }
}

void Layer::removeAllAnimations() {
  auto all = animations_;
  for (const auto& running : all) stopAnimation(running, running->ended);
}

void Layer::stopAnimation(std::shared_ptr<RunningAnimation> running, bool finished) {
  // `running` is a copy: callers often pass an element of animations_.
  std::erase(animations_, running);
  scheduleDisplay();
  if (running->ended) return;  // already reported when it ran out
  running->ended = true;
  auto animation = running->animation;
  // Callbacks are posted to the main loop rather than run here, so they run after the current
  // change completes; groups hear at once.
  if (animation->delegate() || animation->completion()) {
    detail::postToMainLoop([animation, finished] {
      if (animation->delegate()) animation->delegate()->animationDidStop(*animation, finished);
      if (animation->completion()) animation->completion()(finished);
    });
  }
  for (auto& group : running->groups) group->animationStopped(finished);
  running->groups.clear();
}

void Layer::startRunningAnimation(const std::shared_ptr<RunningAnimation>& running) {
  // Each animation reports its start once, and never after it has ended.
  if (running->started || running->ended) return;
  running->started = true;
  auto animation = running->animation;
  if (animation->delegate()) {
    detail::postToMainLoop([animation] { animation->delegate()->animationDidStart(*animation); });
  }
}

void Layer::endRunningAnimation(const std::shared_ptr<RunningAnimation>& running) {
  // A clock that jumped past both times still reports the start first.
  startRunningAnimation(running);
  if (running->animation->isRemovedOnCompletion()) {
    stopAnimation(running, true);
    return;
  }
  // Kept in place (its fill mode may hold the end value); reported now.
  auto animation = running->animation;
  running->ended = true;
  if (animation->delegate() || animation->completion()) {
    detail::postToMainLoop([animation] {
      if (animation->delegate()) animation->delegate()->animationDidStop(*animation, true);
      if (animation->completion()) animation->completion()(true);
    });
  }
  for (auto& group : running->groups) group->animationStopped(true);
  running->groups.clear();
  scheduleDisplay();
}

// --- Presentation ---

std::shared_ptr<Layer> Layer::makeLayerOfSameClass() const { return Layer::create<Layer>(); }

void Layer::initWithLayer(const Layer& other) {
  // Copies model values and the weak delegate link, but not the sublayers, superlayer or
  // animations. The mask is the same shared layer, not a copy.
  bounds_ = other.bounds_;
  position_ = other.position_;
  anchorPoint_ = other.anchorPoint_;
  zPosition_ = other.zPosition_;
  transform_ = other.transform_;
  opacity_ = other.opacity_;
  hidden_ = other.hidden_;
  masksToBounds_ = other.masksToBounds_;
  backgroundColor_ = other.backgroundColor_;
  borderColor_ = other.borderColor_;
  borderWidth_ = other.borderWidth_;
  cornerRadius_ = other.cornerRadius_;
  shadowColor_ = other.shadowColor_;
  shadowOpacity_ = other.shadowOpacity_;
  shadowRadius_ = other.shadowRadius_;
  shadowOffset_ = other.shadowOffset_;
  shadowPath_ = other.shadowPath_;
  mask_ = other.mask_;
  contents_ = other.contents_;
  contentsSerial_ = other.contentsSerial_;
  contentsGravity_ = other.contentsGravity_;
  contentsScale_ = other.contentsScale_;
  opaque_ = other.opaque_;
  needsDisplayOnBoundsChange_ = other.needsDisplayOnBoundsChange_;
  delegate_ = other.delegate_;
  custom_ = other.custom_;
}

std::shared_ptr<Layer> Layer::presentationLayer() const {
  // Makes a new copy on every call, linked back to this layer through model_.
  auto copy = makeLayerOfSameClass();
  copy->initWithLayer(*this);
  copy->model_ = std::const_pointer_cast<Layer>(shared_from_this());
  const double now = detail::mediaTime();
  for (const auto& running : animations_) {
    const auto& animation = running->animation;
    auto fraction = animation->fractionAt(now - running->beginTime, running->passDuration);
    if (!fraction) continue;
    // A transition changes no value; the copy records its before-image, bounds and progress
    // instead.
    if (dynamic_cast<const Transition*>(animation.get())) {
      copy->presentationTransition_ =
          TransitionState{running->transitionBefore, running->transitionBounds, *fraction};
      continue;
    }
    // Other animations are applied to the copy in the order they were added, with this model layer
    // passed alongside.
    animation->apply(*fraction, running->passDuration, *copy, *this);
  }
  return copy;
}

}  // namespace platform::ui

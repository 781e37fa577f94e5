/*
 * Implements View as a wrapper around a Layer: geometry, visibility and look read and write the
 * layer, and the subviews list is kept in step with the sublayer order. Frame and bounds changes
 * autoresize subviews and flag layout. A display pass then runs layoutIfNeeded and displayLayer,
 * which draws drawRect into a pooled surface and learns once whether the class draws at all. Point
 * conversion and hit testing walk the layer transforms. Window membership is pushed down the
 * subtree with will/did callbacks. setUpLayer must run before anything that touches layer_, and it
 * needs the view already held by a shared_ptr.
 */
#include "platform/ui/views/view.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <typeinfo>

#include "platform/graphics/context.h"
#include "platform/ui/layers/animation.h"
#include "platform/ui/layers/animation_engine.h"
#include "platform/ui/layers/surface_pool.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/gesture_recognizer.h"
#include "platform/ui/views/screen.h"
#include "platform/ui/views/view_animation_context.h"
#include "platform/ui/views/view_controller.h"
#include "platform/ui/views/window.h"

namespace platform::ui {

namespace g = platform::graphics;

namespace {

// Set by View::drawRect, so that the first display finds out whether a
// class draws at all: the base ran and left the bitmap empty.
bool baseDrawRectCalled = false;

// A null buffer counts as transparent. Rows advance by stride, which may exceed width times 4, and
// only each pixel's alpha byte is read, stopping at the first non-zero one.
bool isFullyTransparent(const g::Image& image) {
  const std::uint8_t* rows = image.bytes();
  if (!rows) return true;
  for (int y = 0; y < image.pixelHeight(); ++y) {
    const std::uint8_t* row = rows + static_cast<std::size_t>(y) * image.stride();
    for (int x = 0; x < image.pixelWidth(); ++x) {
      if (row[4 * x + 3] != 0) return false;  // premultiplied BGRA: alpha last
    }
  }
  return true;
}

// A layer of a class of its own (shape, text, progress layers) draws itself
// when its view has nothing to draw.
bool isPlainLayer(const Layer& layer) { return typeid(layer) == typeid(Layer); }

}  // namespace

// Redraw shares Resize with ScaleToFill. The return after the switch covers values outside the
// enum.
ContentsGravity contentsGravityFor(ContentMode mode) {
  switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw: return ContentsGravity::Resize;
    case ContentMode::ScaleAspectFit: return ContentsGravity::ResizeAspect;
    case ContentMode::ScaleAspectFill: return ContentsGravity::ResizeAspectFill;
    case ContentMode::Center: return ContentsGravity::Center;
    case ContentMode::Top: return ContentsGravity::Top;
    case ContentMode::Bottom: return ContentsGravity::Bottom;
    case ContentMode::Left: return ContentsGravity::Left;
    case ContentMode::Right: return ContentsGravity::Right;
    case ContentMode::TopLeft: return ContentsGravity::TopLeft;
    case ContentMode::TopRight: return ContentsGravity::TopRight;
    case ContentMode::BottomLeft: return ContentsGravity::BottomLeft;
    case ContentMode::BottomRight: return ContentsGravity::BottomRight;
  }
  return ContentsGravity::Resize;
}

View::~View() {
  // The subviews outlive this view only through other owners; their weak link to it is cleared
  // rather than left expired.
  for (auto& subview : subviews_) subview->superview_.reset();
  // The layer is shared and may outlive the view, so it stops calling back into it.
  if (layer_) layer_->setDelegate({});
}

void View::setUpLayer() {
  assertMainThread();
  // A makeLayer override that returns null still gets a plain layer.
  layer_ = makeLayer();
  if (!layer_) layer_ = Layer::layer();
  // The view is the layer's delegate, so sharedView must already work here.
  layer_->setDelegate(std::static_pointer_cast<LayerDelegate>(sharedView()));
  layer_->setContentsScale(Screen::mainScreen().scale());
  // The view is marked for display so the first display pass draws it.
  layer_->setNeedsDisplay();
}

// setFrame dereferences layer_, so setUpLayer must have run first.
void View::initWithFrame(const g::Rect& frame) { setFrame(frame); }

std::shared_ptr<Layer> View::makeLayer() { return Layer::layer(); }

// --- Geometry ---

g::Rect View::frame() const { return layer_->frame(); }

void View::setFrame(const g::Rect& frame) {
  assertMainThread();
  // The old size is taken before the change so didChangeSize can compare. A pure move changes
  // nothing further.
  const g::Size oldSize = layer_->bounds().size;
  layer_->setFrame(frame);
  didChangeSize(oldSize);
}

g::Rect View::bounds() const { return layer_->bounds(); }

void View::setBounds(const g::Rect& bounds) {
  assertMainThread();
  const g::Size oldSize = layer_->bounds().size;
  layer_->setBounds(bounds);
  didChangeSize(oldSize);
}

g::Point View::center() const { return layer_->position(); }

void View::setCenter(const g::Point& center) {
  assertMainThread();
  // Moving the centre never changes the size, so no autoresizing or layout is triggered.
  layer_->setPosition(center);
}

g::AffineTransform View::transform() const { return layer_->affineTransform(); }

void View::setTransform(const g::AffineTransform& transform) {
  assertMainThread();
  layer_->setAffineTransform(transform);
}

double View::contentScaleFactor() const { return layer_->contentsScale(); }
void View::setContentScaleFactor(double scale) { layer_->setContentsScale(scale); }

void View::didChangeSize(const g::Size& oldSize) {
  const g::Size newSize = layer_->bounds().size;
  // For example, bounds going from 100x50 to 100x50 at a new origin stop here.
  if (oldSize == newSize) return;
  resizeSubviewsWithOldSize(oldSize);
  setNeedsLayout();
  // Drawing views (and views not yet known not to draw, such as one made
  // with an empty frame) redraw at their new size.
  if (drawState_ != DrawState::NoDrawing) layer_->setNeedsDisplay();
}

namespace {

// New position and length on one axis for an autoresizing subview: the
// flexible parts (leading margin, size, trailing margin) share the change
// in proportion to their current lengths (equally when all are zero).
void resizeAxis(double oldTotal, double newTotal, double& start, double& length, bool flexStart,
                bool flexLength, bool flexEnd) {
  // Worked example: oldTotal 100 to newTotal 200, start 10, length 50, flexible size and trailing
  // margin. The parts are {0, 50, 40} with sum 90, so the length grows by 100·50/90 ≈ 55.6 and
  // start stays 10. The trailing margin takes the rest implicitly.
  const double delta = newTotal - oldTotal;
  // With no flexible part there is nothing to share, and this also guarantees count ≥ 1 below.
  if (delta == 0 || !(flexStart || flexLength || flexEnd)) return;
  const double end = oldTotal - start - length;
  double parts[3] = {flexStart ? start : 0, flexLength ? length : 0, flexEnd ? end : 0};
  const bool flex[3] = {flexStart, flexLength, flexEnd};
  double sum = 0;
  int count = 0;
  for (int i = 0; i < 3; ++i) {
    if (flex[i]) {
      // Negative lengths count as zero, so they take no share of the change.
      sum += std::max(0.0, parts[i]);
      ++count;
    }
  }
  double share[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    if (!flex[i]) continue;
    share[i] = sum > 0 ? delta * std::max(0.0, parts[i]) / sum : delta / count;
  }
  start += share[0];
  length += share[1];
}

}  // namespace

void View::resizeSubviewsWithOldSize(const g::Size& oldSize) {
  if (!autoresizesSubviews_) return;
  const g::Size newSize = bounds().size;
  // The list is iterated over a copy because each subview's setFrame runs its own resize and
  // layout callbacks. Width and height are resized independently.
  for (const auto& subview : std::vector(subviews_)) {
    const AutoresizingMask m = subview->autoresizingMask_;
    if (m == kAutoresizingNone) continue;
    g::Rect f = subview->frame();
    resizeAxis(oldSize.width, newSize.width, f.origin.x, f.size.width,
               m & kAutoresizingFlexibleLeftMargin, m & kAutoresizingFlexibleWidth,
               m & kAutoresizingFlexibleRightMargin);
    resizeAxis(oldSize.height, newSize.height, f.origin.y, f.size.height,
               m & kAutoresizingFlexibleTopMargin, m & kAutoresizingFlexibleHeight,
               m & kAutoresizingFlexibleBottomMargin);
    subview->setFrame(f);
  }
}

// --- Look ---

double View::alpha() const { return layer_->opacity(); }
void View::setAlpha(double alpha) {
  assertMainThread();
  // Opacity is clamped, so 1.5 is stored as 1 and -0.2 as 0.
  layer_->setOpacity(std::clamp(alpha, 0.0, 1.0));
}

bool View::isHidden() const { return layer_->isHidden(); }
void View::setHidden(bool hidden) {
  assertMainThread();
  layer_->setHidden(hidden);
}

void View::setBackgroundColor(std::optional<g::Color> color) {
  assertMainThread();
  backgroundColor_ = color;
  // The optional itself is kept, while the layer gets the clear colour when there is none.
  layer_->setBackgroundColor(color.value_or(g::kClearColor));
}

bool View::clipsToBounds() const { return layer_->masksToBounds(); }
void View::setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }

void View::setContentMode(ContentMode mode) {
  contentMode_ = mode;
  layer_->setContentsGravity(contentsGravityFor(mode));
}

g::Color View::tintColor() const {
  // The nearest view up the superview chain with its own tint wins. Otherwise a fixed default
  // colour is returned.
  for (const View* v = this; v; v = v->superview_.lock().get()) {
    if (v->tintColor_) return *v->tintColor_;
  }
  return g::makeColor(0, 0.478, 1);
}

namespace {
void tellTintChanged(View& view) {
  // Every descendant is told, including those that set their own tint.
  view.tintColorDidChange();
  for (const auto& s : view.subviews()) tellTintChanged(*s);
}
}  // namespace

void View::setTintColor(std::optional<g::Color> color) {
  tintColor_ = color;
  tellTintChanged(*this);
}

// --- Tags ---

std::shared_ptr<View> View::viewWithTag(long tag) {
  // Searches depth-first, this view before its subviews, and returns the first match in subview
  // order, or null.
  if (tag_ == tag) return sharedView();
  for (const auto& subview : subviews_) {
    if (auto found = subview->viewWithTag(tag)) return found;
  }
  return nullptr;
}

// --- Hierarchy ---

std::shared_ptr<Window> View::window() const {
  // windowSelf_ is set only on a window itself. Other views use the window_ that
  // notifyWindowChange stamps down the tree.
  if (auto self = windowSelf_.lock()) return self;
  return window_.lock();
}

void View::addSubview(const std::shared_ptr<View>& view) { insertSubviewAtIndex(view, subviews_.size()); }

void View::insertSubviewAt(const std::shared_ptr<View>& view, std::size_t index) {
  insertSubviewAtIndex(view, index);
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == sibling; });
  // If the sibling is not a subview, the view goes on top.
  insertSubviewAtIndex(view, it == subviews_.end() ? subviews_.size()
                                                  : static_cast<std::size_t>(it - subviews_.begin()) + 1);
}

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == sibling; });
  // If the sibling is not a subview, the view goes to the bottom.
  insertSubviewAtIndex(view, it == subviews_.end() ? 0 : static_cast<std::size_t>(it - subviews_.begin()));
}

namespace {

// Places `layer` among `parent`'s sublayers so that view layers keep the
// order of the subviews (standalone sublayers stay where they are).
void placeLayer(Layer& parent, const std::shared_ptr<Layer>& layer, const View* nextSibling) {
  // A view with no next sibling becomes the topmost sublayer.
  if (nextSibling) parent.insertSublayerBelow(layer, nextSibling->layer().get());
  else parent.addSublayer(layer);
}

}  // namespace

void View::insertSubviewAtIndex(const std::shared_ptr<View>& viewRef, std::size_t index) {
  assertMainThread();
  // `viewRef` may live in subviews_, which changes below.
  const std::shared_ptr<View> view = viewRef;
  // Refuses null, the view itself, and any ancestor of this view, since isDescendantOfView counts
  // self; adding one would make a cycle.
  if (!view || view.get() == this || isDescendantOfView(view.get())) return;
  auto self = sharedView();
  auto oldSuper = view->superview();
  // Reordering within the same superview sends no move callbacks. Example: [A,B,C] with A moved to
  // index 3 gives oldIndex 0, erase to [B,C], index 2, result [B,C,A].
  if (oldSuper.get() == this) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    const auto oldIndex = static_cast<std::size_t>(it - subviews_.begin());
    subviews_.erase(it);
    if (index > oldIndex) --index;
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<long>(index), view);
    placeLayer(*layer_, view->layer_, index + 1 < subviews_.size() ? subviews_[index + 1].get() : nullptr);
    return;
  }
  // Both windows are read before the hierarchy changes, so the view's old window is still known.
  auto oldWindow = view->window();
  auto newWindow = window();
  // The callbacks fire in this order: willMoveToSuperview, the old parent's willRemoveSubview, the
  // relink, window notifications, didMoveToSuperview, then didAddSubview.
  view->willMoveToSuperview(self);
  if (oldSuper) {
    oldSuper->willRemoveSubview(view);
    std::erase(oldSuper->subviews_, view);
    oldSuper->setNeedsLayout();
  }
  // An index past the end appends.
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + static_cast<long>(index), view);
  view->superview_ = self;
  placeLayer(*layer_, view->layer_, index + 1 < subviews_.size() ? subviews_[index + 1].get() : nullptr);
  if (oldWindow != newWindow) view->notifyWindowChange(oldWindow, newWindow);
  view->didMoveToSuperview();
  didAddSubview(view);
  setNeedsLayout();
  view->setNeedsLayout();
}

void View::exchangeSubviewAt(std::size_t i1, std::size_t i2) {
  // Indices out of range or equal leave everything as it was.
  if (i1 >= subviews_.size() || i2 >= subviews_.size() || i1 == i2) return;
  std::swap(subviews_[i1], subviews_[i2]);
  for (std::size_t i = 0; i < subviews_.size(); ++i) {
    placeLayer(*layer_, subviews_[i]->layer_, i + 1 < subviews_.size() ? subviews_[i + 1].get() : nullptr);
  }
  // The loop above may leave the first pair inverted; a final pass in
  // order settles every layer before its successor.
  for (std::size_t i = subviews_.size(); i-- > 0;) {
    placeLayer(*layer_, subviews_[i]->layer_, i + 1 < subviews_.size() ? subviews_[i + 1].get() : nullptr);
  }
}

void View::bringSubviewToFront(const View* view) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == view; });
  if (it == subviews_.end()) return;
  // *it refers into subviews_, which insertSubviewAtIndex copies before changing the list.
  insertSubviewAtIndex(*it, subviews_.size());
}

void View::sendSubviewToBack(const View* view) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == view; });
  if (it == subviews_.end()) return;
  insertSubviewAtIndex(*it, 0);
}

void View::removeFromSuperview() {
  assertMainThread();
  // A view without a superview is left alone, with no callbacks.
  auto parent = superview();
  if (!parent) return;
  auto self = sharedView();
  auto oldWindow = window();
  willMoveToSuperview(nullptr);
  parent->willRemoveSubview(self);
  if (oldWindow) {
    // A first responder leaving the window gives up its status.
    auto first = Application::sharedApplication().firstResponder();
    if (auto firstView = std::dynamic_pointer_cast<View>(first);
        firstView && firstView->isDescendantOfView(this)) {
      // The resign result is not checked, and removal goes on either way.
      firstView->resignFirstResponder();
    }
  }
  // The view leaves the list only after the callbacks above, so they still see it attached.
  std::erase(parent->subviews_, self);
  superview_.reset();
  layer_->removeFromSuperlayer();
  parent->setNeedsLayout();
  // A view that was in no window gets no window callbacks.
  if (oldWindow) notifyWindowChange(oldWindow, nullptr);
  didMoveToSuperview();
}

bool View::isDescendantOfView(const View* view) const {
  // The view itself counts as its own descendant. A null view never matches.
  for (const View* v = this; v; v = v->superview_.lock().get()) {
    if (v == view) return true;
  }
  return false;
}

namespace {

void willMove(View& view, const std::shared_ptr<Window>& newWindow) {
  view.willMoveToWindow(newWindow);
  // The loop runs over a copy because willMoveToWindow may change the subviews.
  for (const auto& s : std::vector(view.subviews())) willMove(*s, newWindow);
}

}  // namespace

void View::notifyWindowChange(const std::shared_ptr<Window>& oldWindow,
                              const std::shared_ptr<Window>& newWindow) {
  if (oldWindow == newWindow) return;
  // Three separate passes run: every view hears willMove, then all window_ fields are set, then
  // every view hears didMove. As a result each didMoveToWindow already sees the new window on the
  // whole subtree.
  willMove(*this, newWindow);
  struct Walk {
    static void set(View& v, const std::shared_ptr<Window>& w) {
      v.window_ = w;
      for (const auto& s : v.subviews_) set(*s, w);
    }
    static void did(View& v) {
      v.didMoveToWindow();
      for (const auto& s : std::vector(v.subviews_)) did(*s);
    }
  };
  Walk::set(*this, newWindow);
  Walk::did(*this);
  // Entering a window schedules layout and a display pass. Leaving one schedules neither.
  if (newWindow) {
    setNeedsLayout();
    detail::scheduleDisplayPass();
  }
}

// --- Layout ---

void View::setNeedsLayout() {
  needsLayout_ = true;
  // Repeated calls before a pass only set the flag again.
  detail::scheduleDisplayPass();
}

void View::layoutIfNeeded() {
  assertMainThread();
  if (needsLayout_) {
    // The flag is cleared before layoutSubviews, so a setNeedsLayout from inside it waits for the
    // next pass.
    needsLayout_ = false;
    auto controller = controller_.lock();
    // The controller hooks run only when this view is its controller's loaded root view.
    if (controller && controller->isViewLoaded() && controller->view().get() == this) {
      controller->viewWillLayoutSubviews();
      layoutSubviews();
      controller->viewDidLayoutSubviews();
    } else {
      layoutSubviews();
    }
  }
  // Subviews are visited even when this view needed no layout, over a copy since layout may change
  // the list.
  for (const auto& s : std::vector(subviews_)) s->layoutIfNeeded();
}

// The default size is the current one, so sizeToFit keeps the size unless this is overridden.
g::Size View::sizeThatFits(const g::Size&) const { return bounds().size; }

void View::sizeToFit() {
  const g::Size size = sizeThatFits(bounds().size);
  g::Rect f = frame();
  f.size = size;
  // The origin is kept and only the size changes.
  setFrame(f);
}

// --- Drawing ---

void View::setNeedsDisplay() {
  // Asked to redraw: a view whose drawRect drew nothing last time may draw now.
  if (drawState_ == DrawState::NoDrawing) drawState_ = DrawState::Unknown;
  layer_->setNeedsDisplay();
}
void View::setNeedsDisplayInRect(const g::Rect& rect) { layer_->setNeedsDisplayInRect(rect); }

// The flag tells displayLayer that the base ran, which is how a view that draws nothing is
// recognised.
void View::drawRect(const g::Rect&, g::Context&) { baseDrawRectCalled = true; }

bool View::displayLayer(Layer& layer) {
  // Only this view's own layer is drawn here; any other layer gets false.
  if (&layer != layer_.get()) return false;
  // A known non-drawing view returns true for a plain layer, keeping its contents. For a layer of
  // its own class it returns false.
  if (drawState_ == DrawState::NoDrawing) return isPlainLayer(layer);
  const g::Rect b = bounds();
  // Empty, non-finite or oversized bounds get no bitmap. For example, 5000x5000 points at scale 2
  // is exactly 1e8 pixels and still draws, while 6000x6000 does not.
  if (g::isEmpty(b) || !std::isfinite(b.size.width) || !std::isfinite(b.size.height) ||
      b.size.width * b.size.height * layer.contentsScale() * layer.contentsScale() > 1e8) {
    layer.setContents({});
    return true;
  }
  // Drawn into a pooled surface that no image holds any more (often this
  // view's picture before last) and handed out without a copy.
  const auto lease = detail::contentsSurfaces().acquire(b.size, layer.contentsScale());
  {
    g::Context context = lease.surface->beginDrawing(false);
    // A reused surface still holds old pixels, so it is cleared first.
    if (!lease.fresh) context.clearRect(g::makeRect(0, 0, b.size.width, b.size.height));
    // Bounds origin (0,100), for example, makes a drawing at y 100 land on the surface's top row.
    context.translateCTM(-b.origin.x, -b.origin.y);
    // Drawing code that looks up the current context finds this one until the pop.
    g::pushCurrentContext(&context);
    baseDrawRectCalled = false;
    drawRect(b, context);
    g::popCurrentContext();
  }
  g::Image drawn = lease.surface->image();
  // The decision is made once: an override that never calls the base is taken as drawing, even
  // when it leaves the bitmap transparent.
  if (drawState_ == DrawState::Unknown) {
    // An override that calls the base still draws if it left pixels behind.
    drawState_ = baseDrawRectCalled && isFullyTransparent(drawn) ? DrawState::NoDrawing : DrawState::Draws;
    if (drawState_ == DrawState::NoDrawing) return isPlainLayer(layer);
  }
  layer.setContents(std::move(drawn));
  return true;
}

void View::drawLayerInContext(Layer& layer, g::Context& context) {
  // This draws straight into the given context and leaves drawState_ untouched.
  if (&layer == layer_.get()) drawRect(bounds(), context);
}

void View::layoutSublayersOfLayer(Layer&) { layoutIfNeeded(); }

void View::prepareSubtreeForDisplay() {
  // Layout runs first so that drawing sees the final bounds.
  layoutIfNeeded();
  struct Walk {
    static void display(Layer& layer) {
      layer.displayIfNeeded();
      layer.markPresented();
      if (auto mask = layer.mask()) display(*mask);
      // Masks and sublayers are displayed recursively, over a copy since display may change the
      // sublayers.
      for (const auto& sub : std::vector(layer.sublayers())) display(*sub);
    }
  };
  Walk::display(*layer_);
}

// --- Conversion ---

namespace {

const Layer* rootLayerFor(const View& view) {
  // Outside a window, the topmost superview's layer is the root.
  if (auto w = view.window()) return w->layer().get();
  const View* top = &view;
  while (auto parent = top->superview()) top = parent.get();
  return top->layer().get();
}

// Maps points of `from` to points of `to` (the window when null).
g::AffineTransform viewToView(const View& from, const View* to) {
  // A null `to` targets the root of `from`'s own tree.
  const Layer* target = to ? to->layer().get() : rootLayerFor(from);
  // A point in the root's own bounds space: the root layer's transform to
  // its (nonexistent) superlayer is not part of the conversion.
  auto toRootSpace = [](const Layer* layer, const Layer* root) {
    g::AffineTransform t;
    // Transforms are concatenated up to the root, excluding it. If the root is never met, the walk
    // goes to the top.
    for (const Layer* l = layer; l && l != root;) {
      t = g::concat(t, l->transformToSuperlayer());
      l = l->superlayer().get();
    }
    return t;
  };
  const Layer* root = rootLayerFor(from);
  if (to && rootLayerFor(*to) != root) {
    // Different trees: go through screen space (window frames).
    g::AffineTransform a = g::concat(toRootSpace(from.layer().get(), root), root->transformToSuperlayer());
    const Layer* otherRoot = rootLayerFor(*to);
    g::AffineTransform b =
        g::concat(toRootSpace(target, otherRoot), otherRoot->transformToSuperlayer());
    return g::concat(a, g::invert(b));
  }
  g::AffineTransform a = toRootSpace(from.layer().get(), root);
  g::AffineTransform b = toRootSpace(target, root);
  // Within one tree, this maps from to the root, then back down to target.
  return g::concat(a, g::invert(b));
}

}  // namespace

// A null `to` means the root of this view's tree.
g::Point View::convertPointTo(g::Point p, const View* to) const { return g::apply(viewToView(*this, to), p); }

g::Point View::convertPointFrom(g::Point p, const View* from) const {
  // From null is the inverse of the map from this view to its root.
  if (!from) return g::apply(g::invert(viewToView(*this, nullptr)), p);
  return g::apply(viewToView(*from, this), p);
}

g::Rect View::convertRectTo(const g::Rect& r, const View* to) const { return g::apply(viewToView(*this, to), r); }

g::Rect View::convertRectFrom(const g::Rect& r, const View* from) const {
  if (!from) return g::apply(g::invert(viewToView(*this, nullptr)), r);
  return g::apply(viewToView(*from, this), r);
}

// --- Hit testing ---

bool View::pointInside(g::Point p, const Event*) const { return g::contains(bounds(), p); }

namespace {

// Whether `layer` runs an animation of a view animation block that did not
// allow user interaction.
bool runsAnimationRefusingTouches(const Layer& layer) {
  if (!layer.hasAnimations()) return false;
  const double now = detail::mediaTime();
  for (const auto& running : layer.runningAnimations()) {
    // Animations that have ended, or whose end time has passed, are ignored.
    if (running->ended || now >= running->endTime) continue;
    if (running->animation->valueForKey(detail::kAnimationRefusesTouchesKey).boolValue()) return true;
  }
  return false;
}

// Where `layer` is drawn in its superlayer now: while it animates, a touch
// goes to what is on screen under the finger, not to where the layer will
// end up.
g::AffineTransform drawnTransformToSuperlayer(const Layer& layer) {
  if (!layer.hasAnimations()) return layer.transformToSuperlayer();
  // The presentation layer gives the on-screen state.
  return layer.presentationLayer()->transformToSuperlayer();
}

}  // namespace

std::shared_ptr<View> View::hitTest(g::Point p, const Event* event) {
  // Alpha below 0.01 counts as invisible: 0.005 cannot be hit.
  if (isHidden() || !userInteractionEnabled_ || alpha() < 0.01) return nullptr;
  if (runsAnimationRefusingTouches(*layer_)) return nullptr;
  // pointInside is checked first, so a subview drawn outside its parent's bounds cannot be hit
  // there, clipped or not.
  if (!pointInside(p, event)) return nullptr;
  // Subviews are walked from last to first, so the topmost one gets the point first.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    const auto& subview = *it;
    // The point is brought into the subview's bounds space by inverting where its layer is drawn
    // now.
    const g::Point q = g::apply(g::invert(drawnTransformToSuperlayer(*subview->layer_)), p);
    if (auto hit = subview->hitTest(q, event)) return hit;
  }
  // With no subview claiming the point, this view takes it.
  return sharedView();
}

// --- Gesture recognisers ---

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
  assertMainThread();
  if (!recognizer) return;
  // Detaching from any previous view first keeps a recogniser on at most one view. Re-adding it to
  // this view moves it to the end.
  if (auto old = recognizer->view()) old->removeGestureRecognizer(recognizer.get());
  recognizers_.push_back(recognizer);
  recognizer->setView(sharedView());
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
  auto it = std::find_if(recognizers_.begin(), recognizers_.end(),
                         [&](const auto& r) { return r.get() == recognizer; });
  if (it == recognizers_.end()) return;
  // A strong reference keeps the recogniser alive for setView after the vector drops its own.
  auto keep = *it;
  recognizers_.erase(it);
  keep->setView({});
}

// --- Responder ---

std::shared_ptr<Responder> View::nextResponder() const {
  // The controller, when there is one, comes before the superview.
  if (auto controller = controller_.lock()) return controller;
  return superview_.lock();
}

bool View::endEditing(bool force) {
  auto first = Application::sharedApplication().firstResponder();
  auto firstView = std::dynamic_pointer_cast<View>(first);
  // True also when no first responder lies in this subtree.
  if (!firstView || !firstView->isDescendantOfView(this)) return true;
  if (firstView->resignFirstResponder()) return true;
  if (!force) return false;
  // Forcing ends editing even when the responder refuses.
  Application::sharedApplication().forceResignFirstResponder();
  return true;
}

// --- Associated values ---

void View::setAssociatedValue(const std::string& key, std::any value) { associated_[key] = std::move(value); }

const std::any* View::associatedValue(const std::string& key) const {
  auto it = associated_.find(key);
  // Returns null when the key is absent.
  return it == associated_.end() ? nullptr : &it->second;
}

// Erasing a missing key does nothing.
void View::removeAssociatedValue(const std::string& key) { associated_.erase(key); }

}  // namespace platform::ui

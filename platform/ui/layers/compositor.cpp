#include "platform/ui/layers/compositor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <typeinfo>
#include <vector>

#include "platform/graphics/context.h"
#include "platform/ui/layers/animation.h"
#include "platform/ui/layers/layer.h"

namespace platform::ui::detail {

namespace g = platform::graphics;

namespace {

g::Path boundsPath(const g::Rect& bounds, double radius) {
  return radius > 0 ? g::Path::roundedRect(bounds, radius) : g::Path::rect(bounds);
}

double& mainScreenScale() {
  static double scale = 2;
  return scale;
}

}  // namespace

namespace {

// How deep below a layer a cover is looked for: deep enough for a view
// filling its window through a plain container or two.
constexpr int kCoverSearchDepth = 3;

// What the layer composites itself (a tiled layer's tiles) may paint over
// the clip where its background does not. `full` maps the layer's own
// coordinates to the context's user space, without turning.
bool contentsCoverClip(const Layer& layer, const g::Context& context, const g::AffineTransform& full,
                       const g::Rect& bounds) {
  if (layer.masksToBounds() && layer.cornerRadius() > 0) return false;
  if (full.a == 0 || full.d == 0 || !context.opaqueFillCoversClip(bounds)) return false;
  const g::Rect clip = g::intersection(g::apply(g::invert(full), context.clipBoundingBox()), layer.bounds());
  const g::AffineTransform ctm = context.ctm();
  const double pixelsPerPoint =
      std::sqrt(std::fabs((ctm.a * ctm.d - ctm.b * ctm.c) * full.a * full.d)) * context.scale();
  return layer.compositedContentsCover(clip, pixelsPerPoint);
}

// `toContext` maps the layer's superlayer space to the context's user space.
bool paintsOverClipFrom(const Layer& layer, const g::Context& context, const RenderOptions& options,
                        const g::AffineTransform& toContext, int depth) {
  // An animating layer is drawn from its presentation copy: no guessing.
  if (options.presentation && layer.hasAnimations()) return false;
  if (layer.isHidden() || layer.opacity() < 1 || layer.mask() || layer.transitionState()) return false;
  if (layer.shadowOpacity() > 0 && layer.shadowColor().alpha > 0) return false;
  const g::AffineTransform toSuperlayer = options.ownGeometry ? layer.transformToSuperlayer() : g::kAffineIdentity;
  const g::AffineTransform full = g::concat(toSuperlayer, toContext);
  if (full.b != 0 || full.c != 0) return false;
  const g::Rect bounds = g::apply(full, layer.bounds());
  if (layer.backgroundColor().alpha >= 1 && layer.cornerRadius() <= 0) return context.opaqueFillCoversClip(bounds);
  if (contentsCoverClip(layer, context, full, bounds)) return true;
  // Whatever the layer draws itself lies beneath its sublayers: one of them
  // may still cover the clip, if the layer's own clip does not cut into it.
  if (depth <= 0 || layer.sublayers().empty()) return false;
  if (layer.masksToBounds() && (layer.cornerRadius() > 0 || !context.opaqueFillCoversClip(bounds))) return false;
  RenderOptions childOptions = options;
  childOptions.ownGeometry = true;
  return std::any_of(layer.sublayers().begin(), layer.sublayers().end(), [&](const auto& sub) {
    return paintsOverClipFrom(*sub, context, childOptions, full, depth - 1);
  });
}

}  // namespace

bool paintsOverClip(const Layer& layer, const g::Context& context, const RenderOptions& options) {
  return paintsOverClipFrom(layer, context, options, g::kAffineIdentity, kCoverSearchDepth);
}

double screenScale() { return mainScreenScale(); }
void setScreenScale(double scale) { mainScreenScale() = scale; }

g::Rect contentsRect(const g::Image& image, const g::Rect& bounds, ContentsGravity gravity) {
  const g::Size natural = image.size();
  const double bw = bounds.size.width, bh = bounds.size.height;
  const double iw = natural.width, ih = natural.height;
  const double x0 = bounds.origin.x, y0 = bounds.origin.y;
  switch (gravity) {
    case ContentsGravity::Resize:
      return bounds;
    case ContentsGravity::ResizeAspect:
    case ContentsGravity::ResizeAspectFill: {
      if (iw <= 0 || ih <= 0) return bounds;
      const double sx = bw / iw, sy = bh / ih;
      const double s = gravity == ContentsGravity::ResizeAspect ? std::min(sx, sy) : std::max(sx, sy);
      const double w = iw * s, h = ih * s;
      return g::makeRect(x0 + (bw - w) / 2, y0 + (bh - h) / 2, w, h);
    }
    case ContentsGravity::Center: return g::makeRect(x0 + (bw - iw) / 2, y0 + (bh - ih) / 2, iw, ih);
    case ContentsGravity::Top: return g::makeRect(x0 + (bw - iw) / 2, y0, iw, ih);
    case ContentsGravity::Bottom: return g::makeRect(x0 + (bw - iw) / 2, y0 + bh - ih, iw, ih);
    case ContentsGravity::Left: return g::makeRect(x0, y0 + (bh - ih) / 2, iw, ih);
    case ContentsGravity::Right: return g::makeRect(x0 + bw - iw, y0 + (bh - ih) / 2, iw, ih);
    case ContentsGravity::TopLeft: return g::makeRect(x0, y0, iw, ih);
    case ContentsGravity::TopRight: return g::makeRect(x0 + bw - iw, y0, iw, ih);
    case ContentsGravity::BottomLeft: return g::makeRect(x0, y0 + bh - ih, iw, ih);
    case ContentsGravity::BottomRight: return g::makeRect(x0 + bw - iw, y0 + bh - ih, iw, ih);
  }
  return bounds;
}

bool drawsAnimatedContent(const Layer& model) {
  for (const auto& running : model.runningAnimations()) {
    for (const auto& key : running->animation->animatedKeyPaths()) {
      if (model.needsDisplayForKey(key)) return true;
    }
  }
  return false;
}

std::vector<const Layer*> paintOrder(const Layer& model, bool sortByZPosition) {
  std::vector<const Layer*> order;
  order.reserve(model.sublayers().size());
  for (const auto& sub : model.sublayers()) order.push_back(sub.get());
  if (sortByZPosition) {
    std::stable_sort(order.begin(), order.end(),
                     [](const Layer* a, const Layer* c) { return a->zPosition() < c->zPosition(); });
  }
  return order;
}

namespace {

// Whether a sublayer paints over every pixel the clip lets through, so that
// the layer's background would never show. A view filling the screen over
// its window, and that window over the display's black, are the common case:
// each fill of a screen painted over at once costs a tenth of a map frame.
bool backgroundHiddenBySublayer(const Layer& model, const Layer& l, const g::Context& ctx,
                                const RenderOptions& options) {
  if (model.sublayers().empty()) return false;
  // Sublayers are drawn inside the layer's own clip: it must not cut into the
  // clip now, or the background would show along its edges.
  if (l.masksToBounds() && (l.cornerRadius() > 0 || !ctx.opaqueFillCoversClip(l.bounds()))) return false;
  return std::any_of(model.sublayers().begin(), model.sublayers().end(),
                     [&](const auto& sub) { return paintsOverClip(*sub, ctx, options); });
}

// The first sublayer in paint order worth drawing: those before one that
// paints over every pixel the clip lets through would never show (the map's
// backdrop beneath a screen of opaque tiles).
std::size_t firstShownSublayer(const std::vector<const Layer*>& order, const g::Context& ctx,
                               const RenderOptions& childOptions) {
  for (std::size_t i = order.size(); i-- > 1;) {
    if (paintsOverClip(*order[i], ctx, childOptions)) return i;
  }
  return 0;
}

void drawBody(const Layer& model, const Layer& l, g::Context& ctx, const RenderOptions& options) {
  const g::Rect b = l.bounds();
  const double radius = std::max(0.0, l.cornerRadius());
  const g::Color bg = l.backgroundColor();
  if (bg.alpha > 0 && !backgroundHiddenBySublayer(model, l, ctx, options)) {
    ctx.setFillColor(bg);
    if (radius > 0) ctx.fillPath(g::Path::roundedRect(b, radius));
    else ctx.fillRect(b);
  }
  ctx.saveGState();
  if (l.masksToBounds()) ctx.clipToPath(boundsPath(b, radius));
  if (options.presentation && drawsAnimatedContent(model)) {
    ctx.saveGState();
    ctx.clipToRect(b);
    const_cast<Layer&>(l).drawInContext(ctx);
    ctx.restoreGState();
  } else if (!l.contents().isNull()) {
    ctx.drawImage(l.contents(), contentsRect(l.contents(), b, l.contentsGravity()));
  }
  l.compositeContents(ctx);
  const std::vector<const Layer*> order = paintOrder(model, options.sortByZPosition);
  RenderOptions childOptions = options;
  childOptions.ownGeometry = true;
  for (std::size_t i = firstShownSublayer(order, ctx, childOptions); i < order.size(); ++i) {
    renderLayer(*order[i], ctx, childOptions);
  }
  ctx.restoreGState();
  if (l.borderWidth() > 0 && l.borderColor().alpha > 0) {
    const double w = l.borderWidth();
    ctx.setStrokeColor(l.borderColor());
    ctx.setLineWidth(w);
    const g::Rect inner = g::inset(b, w / 2, w / 2);
    ctx.strokePath(boundsPath(inner, std::max(0.0, radius - w / 2)));
  }
}

// A layer's finished picture, at the layer's opacity, casting the shadow set
// on the context. One picture drawn at once needs no transparency layer of
// its own unless it is translucent.
void drawPicture(g::Context& ctx, const g::Image& picture, const g::Rect& b, double opacity) {
  if (opacity >= 1) {
    ctx.drawImage(picture, b);
    return;
  }
  ctx.beginTransparencyLayerWithRect(b, opacity);
  ctx.setShadow({}, 0, g::kClearColor);
  ctx.drawImage(picture, b);
  ctx.endTransparencyLayer();
}

// Cross-dissolve: each pixel mixes the old picture and the new drawing
// (premultiplied), so that neither shows the background through.
void drawTransition(const Layer& model, const Layer& l, g::Context& ctx, const RenderOptions& options,
                    const Layer::TransitionState& transition, double opacity) {
  const g::Image& before = transition.before;
  const g::Rect b = transition.beforeBounds;
  g::Context now(b.size, before.scale(), false);
  if (now.pixelWidth() != before.pixelWidth() || now.pixelHeight() != before.pixelHeight()) {
    drawBody(model, l, ctx, options);
    return;
  }
  now.translateCTM(-b.origin.x, -b.origin.y);
  drawBody(model, l, now, options);
  const g::Image after = now.makeImage();
  const double f = std::clamp(transition.fraction, 0.0, 1.0);
  const int w = after.pixelWidth(), h = after.pixelHeight();
  std::vector<std::uint8_t> mixed(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* a = before.bytes() + y * before.stride();
    const std::uint8_t* c = after.bytes() + y * after.stride();
    std::uint8_t* out = mixed.data() + static_cast<std::size_t>(y) * w * 4;
    for (int i = 0; i < w * 4; ++i) out[i] = static_cast<std::uint8_t>(std::lround(a[i] * (1 - f) + c[i] * f));
  }
  const g::Image blended = g::Image::fromPixels(w, h, g::PixelFormat::BGRA8Premultiplied, mixed.data(), 0,
                                                before.scale());
  drawPicture(ctx, blended, b, opacity);
}

// Draws the layer through its mask: only where the mask layer (in this
// layer's coordinates) has alpha does the layer show.
void drawMasked(const Layer& model, const Layer& l, g::Context& ctx, const RenderOptions& options,
                double opacity) {
  const g::Rect b = g::standardize(l.bounds());
  if (g::isEmpty(b)) return;
  const double scale = ctx.scale();
  g::Context body(b.size, scale, false);
  body.translateCTM(-b.origin.x, -b.origin.y);
  drawBody(model, l, body, options);
  g::Context mask(b.size, scale, false);
  mask.translateCTM(-b.origin.x, -b.origin.y);
  RenderOptions maskOptions = options;
  maskOptions.ownGeometry = true;
  renderLayer(*l.mask(), mask, maskOptions);
  const g::Image content = body.makeImage(), alpha = mask.makeImage();
  const int w = content.pixelWidth(), h = content.pixelHeight();
  if (alpha.pixelWidth() != w || alpha.pixelHeight() != h) return;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* c = content.bytes() + y * content.stride();
    const std::uint8_t* m = alpha.bytes() + y * alpha.stride();
    std::uint8_t* o = out.data() + static_cast<std::size_t>(y) * w * 4;
    for (int x = 0; x < w; ++x) {
      const int a = m[x * 4 + 3];
      for (int k = 0; k < 4; ++k) o[x * 4 + k] = static_cast<std::uint8_t>((c[x * 4 + k] * a + 127) / 255);
    }
  }
  drawPicture(ctx, g::Image::fromPixels(w, h, g::PixelFormat::BGRA8Premultiplied, out.data(), 0, scale), b, opacity);
}

// Where everything the layer draws in its group lies (its own coordinates),
// when that is known: a layer that clips to its bounds stays inside them, and
// so does a plain layer without sublayers (background and border inside its
// bounds, contents where their gravity puts them). A group no larger than
// that costs a fraction of one the size of the whole clip.
std::optional<g::Rect> drawingExtent(const Layer& l) {
  const g::Rect b = g::standardize(l.bounds());
  if (l.masksToBounds()) return b;
  if (!l.sublayers().empty() || typeid(l) != typeid(Layer)) return std::nullopt;
  if (l.contents().isNull()) return b;
  return g::unionRect(b, g::standardize(contentsRect(l.contents(), b, l.contentsGravity())));
}

void beginGroup(g::Context& ctx, const Layer& l, double opacity) {
  if (const auto extent = drawingExtent(l)) ctx.beginTransparencyLayerWithRect(*extent, opacity);
  else ctx.beginTransparencyLayer(opacity);
}

}  // namespace

void renderLayer(const Layer& model, g::Context& ctx, const RenderOptions& options) {
  std::shared_ptr<Layer> presentation;
  const Layer* l = &model;
  if (options.presentation && model.hasAnimations()) {
    presentation = model.presentationLayer();
    l = presentation.get();
  }
  if (l->isHidden()) return;
  const double opacity = std::clamp(l->opacity(), 0.0, 1.0);
  if (opacity <= 0) return;

  ctx.saveGState();
  if (options.ownGeometry) ctx.concatCTM(l->transformToSuperlayer());

  const bool hasShadow = l->shadowOpacity() > 0 && l->shadowColor().alpha > 0;
  const g::Color shadowColor =
      g::withAlpha(l->shadowColor(), l->shadowColor().alpha * std::min(1.0, l->shadowOpacity()));
  if (hasShadow && l->shadowPath()) {
    // The shadow of the given shape only: cast it, then clear the shape so
    // that only the shadow outside it remains under the layer's drawing.
    ctx.beginTransparencyLayer(opacity);
    ctx.setShadow(l->shadowOffset(), l->shadowRadius(), shadowColor);
    ctx.setFillColor(g::kBlackColor);
    ctx.fillPath(*l->shadowPath());
    ctx.setShadow({}, 0, g::kClearColor);
    ctx.setBlendMode(g::BlendMode::Clear);
    ctx.fillPath(*l->shadowPath());
    ctx.setBlendMode(g::BlendMode::Normal);
    ctx.endTransparencyLayer();
  } else if (hasShadow) {
    ctx.setShadow(l->shadowOffset(), l->shadowRadius(), shadowColor);
  }

  const auto& transition = l->transitionState();
  if (transition && !transition->before.isNull()) {
    drawTransition(model, *l, ctx, options, *transition, opacity);
  } else if (l->mask()) {
    drawMasked(model, *l, ctx, options, opacity);
  } else {
    const bool group = opacity < 1 || (hasShadow && !l->shadowPath());
    if (group) {
      beginGroup(ctx, *l, opacity);
      ctx.setShadow({}, 0, g::kClearColor);
    }
    drawBody(model, *l, ctx, options);
    if (group) ctx.endTransparencyLayer();
  }
  ctx.restoreGState();
}

void renderModelLayer(const Layer& layer, g::Context& context) {
  renderLayer(layer, context, RenderOptions{false, false, false});
}

}  // namespace platform::ui::detail

/*
 * Implements Context over Cairo: a State owns an ARGB32 image surface, over pooled pixels or an
 * image's bitmap, and the cairo_t that drawing currently goes to. Fill, stroke, gradient and image
 * calls build a lambda and pass it to State::draw, which sends it through offscreen groups when an
 * image mask clips or a shadow is set, then composites the result. Groups form a stack: pushGroup
 * swaps cr for a context over pooled pixels covering the clip's device box, copying the drawing
 * state and replaying the recorded clip chain, and popGroup restores the parent and returns the
 * pixels as a pattern. What Cairo does not keep (colours, alpha, shadow, blend, interpolation,
 * mask, clip chain) lives in GState, pushed and popped beside cairo_save and cairo_restore.
 * Transparency layers record the save depth they began at, so restoreGState cannot unwind past a
 * layer's own save.
 */
#include "platform/graphics/context.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "platform/graphics/cairo_bridge.h"
#include "platform/graphics/context_access.h"
#include "platform/graphics/image_bitmap.h"
#include "platform/graphics/pixel_pool.h"
#include "platform/graphics/shadow_blur.h"

namespace platform::graphics {

namespace {

// One clip as it was set: replayed on a group's own Cairo context so that
// drawing inside the group is clipped exactly as it would be outside.
struct ClipStep {
  // The transform in force when the clip was set; replay draws the path under it, so the clip
  // lands where it did on the original context.
  cairo_matrix_t matrix;
  Path path;
  std::optional<Rect> rect;  // set through cairo_rectangle, not the path
  cairo_fill_rule_t rule;
  // The older clip. The chain is immutable and shared, so a saved GState holds its own head, and
  // restoring it brings back exactly the clips in force at the save.
  std::shared_ptr<const ClipStep> previous;
};

// State Cairo does not keep for us; saved and restored beside cairo_save().
struct GState {
  Color fill = kBlackColor;
  Color stroke = kBlackColor;
  // Multiplies every fill, stroke, gradient, image and layer drawn; kept in 0..1 by setAlpha.
  double alpha = 1.0;
  BlendMode blend = BlendMode::Normal;
  Size shadowOffset;
  double shadowBlur = 0;
  Color shadowColor = kClearColor;
  // High selects CAIRO_FILTER_GOOD when images are drawn; every other value selects bilinear.
  ImageInterpolation interpolation = ImageInterpolation::High;
  // Image mask clip in device pixels (A8), shared by saved copies; null
  // when no mask clips.
  std::shared_ptr<cairo_surface_t> mask;
  // The path clips in force, newest first; null when none.
  std::shared_ptr<const ClipStep> clip;
};

// An offscreen group drawn through its own Cairo context into pooled
// pixels: the device-pixel box [x, x + width) x [y, y + height) of the
// context's bitmap, which is all the group can change.
struct Group {
  // The context cr was before the push; popGroup and the State destructor make it current again.
  cairo_t* parent = nullptr;
  cairo_surface_t* surface = nullptr;
  // Memory the surface draws into, owned here so that it outlives the surface until the surface is
  // finished.
  PixelBlock pixels;
  // The group's top-left corner in the bitmap's device pixels; the surface gets a device offset of
  // -x, -y so device coordinates mean the same on both contexts.
  int x = 0;
  int y = 0;
};

// A group's finished pixels as a pattern in the user space of the context
// it was pushed on (what cairo_pop_group gives). Owns the pixels until it goes.
struct GroupPattern {
  cairo_pattern_t* pattern = nullptr;
  cairo_surface_t* surface = nullptr;
  PixelBlock pixels;

  GroupPattern() = default;
  // Moving leaves the source with null pointers, so exactly one destructor releases the pattern
  // and surface; move assignment is deleted to keep that single owner.
  GroupPattern(GroupPattern&& other) noexcept
      : pattern(std::exchange(other.pattern, nullptr)), surface(std::exchange(other.surface, nullptr)),
        pixels(std::move(other.pixels)) {}
  GroupPattern& operator=(GroupPattern&&) = delete;
  // A moved-from object has no surface and releases nothing.
  ~GroupPattern() {
    if (!surface) return;
    cairo_pattern_destroy(pattern);
    // Nothing may read the pooled pixels once they are handed back.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
  }
};

// Carries over what drawing needs from the parent: transform, stroke settings, antialiasing, fill
// rule, tolerance, operator and dashes. Clips are not copied here; replayClips does that. The
// source is not copied because every drawing operation sets its own.
void copyDrawingState(cairo_t* from, cairo_t* to) {
  cairo_matrix_t m;
  cairo_get_matrix(from, &m);
  cairo_set_matrix(to, &m);
  cairo_set_line_width(to, cairo_get_line_width(from));
  cairo_set_line_cap(to, cairo_get_line_cap(from));
  cairo_set_line_join(to, cairo_get_line_join(from));
  cairo_set_miter_limit(to, cairo_get_miter_limit(from));
  cairo_set_antialias(to, cairo_get_antialias(from));
  cairo_set_fill_rule(to, cairo_get_fill_rule(from));
  cairo_set_tolerance(to, cairo_get_tolerance(from));
  cairo_set_operator(to, cairo_get_operator(from));
  // A count of zero means a solid line, which a new context already has.
  const int dashes = cairo_get_dash_count(from);
  if (dashes > 0) {
    std::vector<double> lengths(static_cast<std::size_t>(dashes));
    double offset = 0;
    cairo_get_dash(from, lengths.data(), &offset);
    cairo_set_dash(to, lengths.data(), dashes, offset);
  }
}

// Collects the chain newest to oldest, then applies the clips oldest first, each under its
// recorded matrix and fill rule, since later clips were set inside earlier ones. The context's
// matrix and fill rule are put back afterwards.
void replayClips(cairo_t* cr, const std::shared_ptr<const ClipStep>& newest) {
  if (!newest) return;
  std::vector<const ClipStep*> steps;
  for (const ClipStep* c = newest.get(); c; c = c->previous.get()) steps.push_back(c);
  cairo_matrix_t ctm;
  cairo_get_matrix(cr, &ctm);
  const cairo_fill_rule_t rule = cairo_get_fill_rule(cr);
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    const ClipStep& c = **it;
    cairo_set_matrix(cr, &c.matrix);
    cairo_new_path(cr);
    // A recorded empty path stands for clipping to nothing, just as clipToPath applied it.
    if (c.rect) cairo_rectangle(cr, c.rect->origin.x, c.rect->origin.y, c.rect->size.width, c.rect->size.height);
    else if (c.path.isEmpty()) cairo_rectangle(cr, 0, 0, 0, 0);
    else detail::appendPath(cr, c.path);
    cairo_set_fill_rule(cr, c.rule);
    cairo_clip(cr);
  }
  cairo_set_matrix(cr, &ctm);
  cairo_set_fill_rule(cr, rule);
}

struct LayerFrame {
  double alpha;
  std::size_t savedDepth;  // saved.size() once the layer began
};

// Any value outside the switch falls back to OVER.
cairo_operator_t toCairo(BlendMode mode) {
  switch (mode) {
    case BlendMode::Normal: return CAIRO_OPERATOR_OVER;
    case BlendMode::Copy: return CAIRO_OPERATOR_SOURCE;
    case BlendMode::Clear: return CAIRO_OPERATOR_CLEAR;
  }
  return CAIRO_OPERATOR_OVER;
}

// Turns a length in points into whole device pixels, rounding up with 1e-9 of slack: a product of
// 100.0000000001 gives 100, not 101. Non-finite, non-positive or over kMaxImageDimension gives 0,
// and the constructor then makes an empty surface.
int pixelExtent(double points, double scale) {
  if (!std::isfinite(points) || points <= 0) return 0;
  const double px = std::ceil(points * scale - 1e-9);
  if (px > kMaxImageDimension) return 0;
  return int(px);
}

// The colour is clamped and its own alpha is multiplied by the context alpha: a colour alpha of
// 0.5 with a context alpha of 0.4 paints at 0.2.
void setSourceColor(cairo_t* cr, const Color& c, double alpha) {
  const Color k = clamped(c);
  cairo_set_source_rgba(cr, k.red, k.green, k.blue, k.alpha * std::clamp(alpha, 0.0, 1.0));
}

}  // namespace

struct Context::State {
  // The bitmap's pixels when the context made them (none over an image's).
  PixelBlock pixels;
  // The bitmap's surface; the destructor finishes and destroys it.
  cairo_surface_t* surface = nullptr;
  // The context drawing goes to: the surface's, or the innermost group's.
  cairo_t* cr = nullptr;
  // In points; kSizeZero when no pixels could be made.
  Size size;
  double scale = 1;
  bool opaque = false;
  GState g;
  // One GState per cairo_save made through saveGState, kept in step with Cairo's own save stack so
  // that each restore pops both.
  std::vector<GState> saved;
  // Open transparency layers, innermost last.
  std::vector<LayerFrame> layers;
  // Open offscreen groups, innermost last; cr belongs to the last one while any are open.
  std::vector<Group> groups;

  // Unwinds groups innermost first, so each context is destroyed before the surface it draws into.
  // The surfaces are finished in this body, before the PixelBlock members return their memory to
  // the pool.
  ~State() {
    while (!groups.empty()) {
      cairo_destroy(cr);
      cr = groups.back().parent;
      cairo_surface_finish(groups.back().surface);
      cairo_surface_destroy(groups.back().surface);
      groups.pop_back();
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
  }

  // Starts drawing into an offscreen group of pooled pixels, as
  // cairo_push_group does (same clip, transform and drawing state), over
  // the clip's extent, within `deviceBox` (x0, y0, x1, y1 in device pixels)
  // when given.
  void pushGroup(const double* deviceBox = nullptr) {
    // Clip extents are read under the identity matrix so that they come out in device pixels.
    double x0, y0, x1, y1;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    cairo_restore(cr);
    if (deviceBox) {
      x0 = std::max(x0, deviceBox[0]);
      y0 = std::max(y0, deviceBox[1]);
      x1 = std::min(x1, deviceBox[2]);
      y1 = std::min(y1, deviceBox[3]);
    }
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    // Clamped to the surface and grown to whole pixels. For example, extents (10.5, 3.2)-(20.1, 8)
    // on a 16x16 surface give gx 10, gy 3, gw 6 (21 clamped to 16) and gh 5.
    const int gx = std::clamp(int(std::floor(x0)), 0, w), gy = std::clamp(int(std::floor(y0)), 0, h);
    const int gw = std::clamp(int(std::ceil(x1)), gx, w) - gx, gh = std::clamp(int(std::ceil(y1)), gy, h) - gy;
    Group group;
    group.parent = cr;
    group.x = gx;
    group.y = gy;
    if (gw > 0 && gh > 0) {
      // Cleared pixels, so the group starts transparent.
      group.pixels = PixelPool::shared().acquire(std::size_t(gw) * std::size_t(gh) * 4, true);
      group.surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(group.pixels.data()),
                                                          CAIRO_FORMAT_ARGB32, gw, gh, gw * 4);
    } else {
      // An empty box still gets a zero-size surface, so every push keeps a matching pop while the
      // drawing itself changes nothing.
      group.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 0, 0);
    }
    cairo_surface_set_device_offset(group.surface, -gx, -gy);
    cairo_t* inner = cairo_create(group.surface);
    copyDrawingState(cr, inner);
    // Only the path clips are replayed; the mask clip is applied by draw when the group's content
    // is composited.
    replayClips(inner, g.clip);
    groups.push_back(std::move(group));
    cr = inner;
  }

  void recordClip(const Path* path, const Rect* rect, cairo_fill_rule_t rule);

  // Precondition: a group is open. The group's context is destroyed and the parent becomes current
  // again before the pixels are wrapped as a pattern.
  GroupPattern popGroup() {
    Group group = std::move(groups.back());
    groups.pop_back();
    cairo_destroy(cr);
    cr = group.parent;
    GroupPattern out;
    out.surface = group.surface;
    out.pixels = std::move(group.pixels);
    // Pending drawing is flushed to memory before the pixels are read as a pattern source.
    cairo_surface_flush(out.surface);
    // The offset is cleared and the pattern matrix does the whole mapping instead. For a group at
    // (10, 3), a user point that the ctm sends to device (12, 5) samples group pixel (2, 2).
    cairo_surface_set_device_offset(out.surface, 0, 0);
    out.pattern = cairo_pattern_create_for_surface(out.surface);
    // User space -> device pixels -> the group's pixels.
    cairo_matrix_t ctm, toGroup, m;
    cairo_get_matrix(cr, &ctm);
    cairo_matrix_init_translate(&toGroup, -group.x, -group.y);
    cairo_matrix_multiply(&m, &ctm, &toGroup);
    cairo_pattern_set_matrix(out.pattern, &m);
    return out;
  }

  // Only the shadow colour's alpha turns a shadow on; an offset or blur alone draws nothing.
  bool hasShadow() const { return g.shadowColor.alpha > 0; }

  // Paints the content's coverage into a full-surface A8 mask, under cr's matrix because the
  // pattern lives in user space. It then blurs the mask and fills the shadow colour through it,
  // moved by the offset in device pixels.
  void paintShadow(cairo_pattern_t* content) {
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, w);
    // Cleared pooled memory, so parts the content does not reach cast no shadow.
    PixelBlock maskPixels = PixelPool::shared().acquire(std::size_t(stride) * std::size_t(h), true);
    cairo_surface_t* mask = cairo_image_surface_create_for_data(static_cast<unsigned char*>(maskPixels.data()),
                                                                CAIRO_FORMAT_A8, w, h, stride);
    cairo_t* m = cairo_create(mask);
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    cairo_set_matrix(m, &ctm);
    cairo_set_source(m, content);
    cairo_paint(m);
    cairo_destroy(m);
    // A blur of b points spreads like a Gaussian of deviation b/2.
    detail::blurAlphaSurface(mask, g.shadowBlur * scale / 2);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // The shadow takes the context alpha, the same as the content.
    setSourceColor(cr, g.shadowColor, g.alpha);
    // The offset is scaled into device pixels: (2, -3) points at scale 2 moves the shadow 4 pixels
    // right and 6 pixels up.
    cairo_mask_surface(cr, mask, g.shadowOffset.width * scale, g.shadowOffset.height * scale);
    cairo_restore(cr);
    cairo_surface_finish(mask);
    cairo_surface_destroy(mask);
  }

  // Runs a drawing operation through the mask clip, if any.
  template <class Draw>
  void draw(Draw&& op) {
    if (!g.mask) {
      drawShadowed(op);
      return;
    }
    // With a mask, the whole shadowed drawing goes into a group and is masked once, so the mask
    // cuts both the shadow and the content.
    pushGroup();
    drawShadowed(op);
    GroupPattern content = popGroup();
    cairo_save(cr);
    cairo_set_source(cr, content.pattern);
    // Cairo fixes the source's user space when the source is set, so switching to the identity
    // here moves only the mask, which is in device pixels.
    cairo_identity_matrix(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_mask_surface(cr, g.mask.get(), 0, 0);
    cairo_restore(cr);
  }

  // Runs a drawing operation, casting the shadow when one is set.
  template <class Draw>
  void drawShadowed(Draw&& op) {
    if (!hasShadow()) {
      op();
      return;
    }
    // The content is drawn into a group first, so the shadow is cast from its finished coverage;
    // then the content is laid over the shadow.
    pushGroup();
    op();
    GroupPattern content = popGroup();
    paintShadow(content.pattern);
    cairo_save(cr);
    // The operation's blend mode has already acted inside the group; here the content is simply
    // laid over the shadow.
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source(cr, content.pattern);
    cairo_paint(cr);
    cairo_restore(cr);
  }
};

Context::Context(Size size, double scale, bool opaque) : state_(std::make_unique<State>()) {
  // A non-finite or non-positive scale becomes 1.
  if (!std::isfinite(scale) || scale <= 0) scale = 1;
  state_->scale = scale;
  state_->opaque = opaque;
  int pw = pixelExtent(size.width, scale);
  int ph = pixelExtent(size.height, scale);
  // Too many pixels in total also gives an empty surface. For example, 100x50 points at scale 2
  // gives 200x100 pixels.
  if (static_cast<long long>(pw) * ph > kMaxImagePixels) pw = ph = 0;
  state_->size = (pw > 0 && ph > 0) ? size : kSizeZero;
  if (pw > 0 && ph > 0) {
    // Opaque bitmaps are painted black below: no need to clear them first.
    state_->pixels = PixelPool::shared().acquire(std::size_t(pw) * std::size_t(ph) * 4, !opaque);
    state_->surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(state_->pixels.data()),
                                                          CAIRO_FORMAT_ARGB32, pw, ph, pw * 4);
  } else {
    state_->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 0, 0);
  }
  state_->cr = cairo_create(state_->surface);
  // An opaque context starts black, which is why its pooled memory is not cleared above.
  if (opaque) {
    cairo_set_source_rgb(state_->cr, 0, 0, 0);
    cairo_paint(state_->cr);
  }
  // From here on user space is in points; ctm() divides this scale back out.
  cairo_scale(state_->cr, scale, scale);
  cairo_set_line_width(state_->cr, 1.0);
  cairo_set_miter_limit(state_->cr, 10.0);
}

// Wraps a prepared State; used by ContextAccess::over.
Context::Context(std::unique_ptr<State> state) : state_(std::move(state)) {}

Context::~Context() = default;
Context::Context(Context&&) noexcept = default;
Context& Context::operator=(Context&&) noexcept = default;

Size Context::size() const { return state_->size; }
double Context::scale() const { return state_->scale; }
// Pixel sizes come from the surface, so a context that got no pixels reports 0.
int Context::pixelWidth() const { return cairo_image_surface_get_width(state_->surface); }
int Context::pixelHeight() const { return cairo_image_surface_get_height(state_->surface); }
bool Context::isOpaque() const { return state_->opaque; }
// This is the current cr: inside a layer or group it is that group's context, not the bitmap's.
void* Context::nativeHandle() const { return state_->cr; }

void Context::saveGState() {
  cairo_save(state_->cr);
  // The GState copy shares its mask and clip chain, so saving copies no pixels or paths.
  state_->saved.push_back(state_->g);
}

void Context::restoreGState() {
  // A transparency layer's own save must be closed by endTransparencyLayer.
  const std::size_t floor = state_->layers.empty() ? 0 : state_->layers.back().savedDepth;
  if (state_->saved.size() <= floor) return;
  cairo_restore(state_->cr);
  state_->g = state_->saved.back();
  state_->saved.pop_back();
}

AffineTransform Context::ctm() const {
  cairo_matrix_t m;
  cairo_get_matrix(state_->cr, &m);
  // Cairo's matrix includes the device scale; concatenating 1/scale leaves only the caller's own
  // transform, so a fresh context at scale 2 reports the identity.
  return concat(detail::fromCairo(m), makeScale(1 / state_->scale, 1 / state_->scale));
}

void Context::translateCTM(double tx, double ty) { cairo_translate(state_->cr, tx, ty); }
void Context::scaleCTM(double sx, double sy) {
  if (sx == 0 || sy == 0 || !std::isfinite(sx) || !std::isfinite(sy)) return;  // Cairo would fail for good
  cairo_scale(state_->cr, sx, sy);
}
void Context::rotateCTM(double radians) { cairo_rotate(state_->cr, radians); }
void Context::concatCTM(const AffineTransform& t) {
  // Non-invertible or non-finite transforms are ignored, because Cairo would enter an error state
  // on them.
  if (!isInvertible(t) || !std::isfinite(t.tx) || !std::isfinite(t.ty)) return;
  const cairo_matrix_t m = detail::toCairo(t);
  cairo_transform(state_->cr, &m);
}

// Stored as given; clamping happens when setSourceColor draws with it.
void Context::setFillColor(Color c) { state_->g.fill = c; }
void Context::setStrokeColor(Color c) { state_->g.stroke = c; }
void Context::setLineWidth(double width) {
  // Negative or non-finite widths are ignored; zero is kept.
  if (std::isfinite(width) && width >= 0) cairo_set_line_width(state_->cr, width);
}
void Context::setLineCap(LineCap cap) {
  cairo_set_line_cap(state_->cr, cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                                 : cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                          : CAIRO_LINE_CAP_BUTT);
}
void Context::setLineJoin(LineJoin join) {
  cairo_set_line_join(state_->cr, join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                                  : join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                            : CAIRO_LINE_JOIN_MITER);
}
void Context::setMiterLimit(double limit) {
  if (std::isfinite(limit) && limit > 0) cairo_set_miter_limit(state_->cr, limit);
}
void Context::setLineDash(double phase, const std::vector<double>& lengths) {
  // Cairo puts itself in an error state for negative or all-zero dashes.
  bool valid = std::isfinite(phase);
  double total = 0;
  for (double d : lengths) {
    valid = valid && std::isfinite(d) && d >= 0;
    total += d;
  }
  // Invalid dashes give a solid line rather than keeping the previous pattern.
  if (!valid || total <= 0) {
    cairo_set_dash(state_->cr, nullptr, 0, 0);
    return;
  }
  cairo_set_dash(state_->cr, lengths.data(), int(lengths.size()), phase);
}
void Context::setAlpha(double alpha) {
  // NaN becomes 1, that is, fully opaque.
  state_->g.alpha = std::isnan(alpha) ? 1.0 : std::clamp(alpha, 0.0, 1.0);
}
void Context::setBlendMode(BlendMode mode) {
  state_->g.blend = mode;
  // Kept both in GState and on Cairo, so a restore brings back both together.
  cairo_set_operator(state_->cr, toCairo(mode));
}
void Context::setImageInterpolation(ImageInterpolation quality) { state_->g.interpolation = quality; }

void Context::setShouldAntialias(bool antialias) {
  cairo_set_antialias(state_->cr, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}
// A non-finite offset becomes zero and a non-positive or non-finite blur becomes 0, a sharp
// shadow. A colour with zero alpha turns the shadow off.
void Context::setShadow(Size offset, double blur, Color color) {
  const bool finiteOffset = std::isfinite(offset.width) && std::isfinite(offset.height);
  state_->g.shadowOffset = finiteOffset ? offset : kSizeZero;
  state_->g.shadowBlur = std::isfinite(blur) && blur > 0 ? blur : 0;
  state_->g.shadowColor = clamped(color);
}

void Context::fillPath(const Path& path, FillRule rule) {
  if (path.isEmpty()) return;
  State& s = *state_;
  // The lambda reads s.cr when it runs, so it draws on whichever context draw has made current,
  // the group's one included.
  s.draw([&] {
    cairo_new_path(s.cr);
    detail::appendPath(s.cr, path);
    // The fill rule is set on Cairo's context and stays in force after the fill.
    cairo_set_fill_rule(s.cr, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                        : CAIRO_FILL_RULE_WINDING);
    setSourceColor(s.cr, s.g.fill, s.g.alpha);
    cairo_fill(s.cr);
  });
}

void Context::strokePath(const Path& path) {
  if (path.isEmpty()) return;
  State& s = *state_;
  s.draw([&] {
    cairo_new_path(s.cr);
    detail::appendPath(s.cr, path);
    setSourceColor(s.cr, s.g.stroke, s.g.alpha);
    cairo_stroke(s.cr);
  });
}

// These shapes go through fillPath and strokePath, so they get the same effects.
void Context::fillRect(const Rect& r) { fillPath(Path::rect(r)); }
void Context::strokeRect(const Rect& r) { strokePath(Path::rect(r)); }
void Context::fillEllipse(const Rect& r) { fillPath(Path::ellipse(r)); }
void Context::strokeEllipse(const Rect& r) { strokePath(Path::ellipse(r)); }

// Clears to transparent inside the clip and bypasses draw, so alpha, shadow and the mask clip play
// no part.
void Context::clearRect(const Rect& r) {
  if (isNull(r) || isEmpty(r)) return;
  cairo_t* cr = state_->cr;
  cairo_save(cr);
  cairo_new_path(cr);
  const Rect s = standardize(r);
  cairo_rectangle(cr, s.origin.x, s.origin.y, s.size.width, s.size.height);
  // CLEAR inside save and restore, so the caller's blend mode comes back afterwards.
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_fill(cr);
  cairo_restore(cr);
}

// Captures the current matrix and pushes the new step onto the head of g.clip. The chain therefore
// goes away with the GState on restoreGState, as Cairo's clip does.
void Context::State::recordClip(const Path* path, const Rect* rect, cairo_fill_rule_t rule) {
  auto step = std::make_shared<ClipStep>();
  cairo_get_matrix(cr, &step->matrix);
  if (path) step->path = *path;
  if (rect) step->rect = *rect;
  step->rule = rule;
  step->previous = std::move(g.clip);
  g.clip = std::move(step);
}

void Context::clipToPath(const Path& path, FillRule rule) {
  cairo_t* cr = state_->cr;
  // Recorded before clipping, so groups pushed later replay this clip too.
  state_->recordClip(&path, nullptr, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_new_path(cr);
  if (path.isEmpty()) {
    // Clipping to nothing leaves nothing drawable.
    cairo_rectangle(cr, 0, 0, 0, 0);
  } else {
    detail::appendPath(cr, path);
  }
  cairo_set_fill_rule(cr, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                    : CAIRO_FILL_RULE_WINDING);
  cairo_clip(cr);
}

void Context::clipToRect(const Rect& r) {
  // A null rect leaves nothing drawable.
  if (isNull(r)) {
    clipToPath(Path());
    return;
  }
  // Cairo's fixed-point coordinates overflow on huge rects (an infinite
  // rect included), so only the part inside the current clip is applied.
  const Rect s = intersection(standardize(r), clipBoundingBox());
  // A rect that misses the clip entirely also leaves nothing drawable.
  if (isNull(s)) {
    clipToPath(Path());
    return;
  }
  cairo_t* cr = state_->cr;
  // Recorded as a rect, since its path is only ever a rectangle; the fill rule makes no difference
  // for it.
  state_->recordClip(nullptr, &s, cairo_get_fill_rule(cr));
  cairo_new_path(cr);
  cairo_rectangle(cr, s.origin.x, s.origin.y, s.size.width, s.size.height);
  cairo_clip(cr);
}

// Builds a new full-surface A8 mask and puts it in g.mask. The previous mask stays in any saved
// GState, so restoreGState brings it back. For an unusable image or rect the mask stays all zero,
// so nothing can be drawn afterwards.
void Context::clipToMask(const Rect& rect, const Image& mask) {
  State& s = *state_;
  const int w = cairo_image_surface_get_width(s.surface);
  const int h = cairo_image_surface_get_height(s.surface);
  cairo_surface_t* next = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  const Rect r = standardize(rect);
  const bool drawable = !mask.isNull() && !isNull(r) && !isEmpty(r) && std::isfinite(r.origin.x) &&
                        std::isfinite(r.origin.y) && std::isfinite(r.size.width) && std::isfinite(r.size.height);
  cairo_t* m = cairo_create(next);
  if (drawable) {
    // The mask image's alpha, placed like drawImage places the image.
    const Image::Bitmap& bitmap = *mask.bitmap();
    // Orientations that turn by 90 degrees swap the shown width and height.
    const bool swap = detail::swapsSides(mask.orientation());
    const double shownW = swap ? bitmap.height : bitmap.width;
    const double shownH = swap ? bitmap.width : bitmap.height;
    cairo_matrix_t toShown;
    // Maps the rect onto shown pixels: a 200x100 image in rect (10, 20, 50, 25) gives a scale of 4
    // and offsets of -40 and -80.
    cairo_matrix_init(&toShown, shownW / r.size.width, 0, 0, shownH / r.size.height,
                      -r.origin.x * shownW / r.size.width, -r.origin.y * shownH / r.size.height);
    const cairo_matrix_t toStored = detail::orientationMatrix(mask.orientation(), bitmap.width, bitmap.height);
    cairo_matrix_t pm;
    // The product applies toShown first and toStored second: user space, then shown pixels, then
    // stored pixels.
    cairo_matrix_multiply(&pm, &toShown, &toStored);
    cairo_matrix_t ctm;
    cairo_get_matrix(s.cr, &ctm);
    cairo_set_matrix(m, &ctm);
    cairo_surface_t* image = detail::surfaceFor(bitmap);
    cairo_pattern_t* p = cairo_pattern_create_for_surface(image);
    cairo_pattern_set_matrix(p, &pm);
    // Outside the rect the pattern gives alpha 0, so nothing there stays drawable.
    cairo_pattern_set_extend(p, CAIRO_EXTEND_NONE);
    cairo_set_source(m, p);
    cairo_paint(m);
    cairo_pattern_destroy(p);
    cairo_surface_destroy(image);
    if (s.g.mask) {
      // Masks intersect: keep only what both let through.
      cairo_identity_matrix(m);
      // IN keeps the new mask only where the old one lets through: 50% over 50% gives 25%.
      cairo_set_operator(m, CAIRO_OPERATOR_IN);
      cairo_set_source_surface(m, s.g.mask.get(), 0, 0);
      cairo_paint(m);
    }
  }
  cairo_destroy(m);
  // The mask is flushed so later reads as a mask surface see the painted pixels.
  cairo_surface_flush(next);
  s.g.mask = std::shared_ptr<cairo_surface_t>(next, cairo_surface_destroy);
}

// The clip's extents in current user space; with no clip set, the whole surface.
Rect Context::clipBoundingBox() const {
  double x0, y0, x1, y1;
  cairo_clip_extents(state_->cr, &x0, &y0, &x1, &y1);
  return Rect{Point{x0, y0}, Size{x1 - x0, y1 - y0}};
}

// True only when filling r would replace every pixel the clip lets through: full alpha, Normal
// blend, no mask or shadow, no rotation or skew, and r covering both the clip's device box and
// each of its pixel rectangles. Whenever one of these does not hold, it answers false.
bool Context::opaqueFillCoversClip(const Rect& r) const {
  const State& s = *state_;
  const GState& g = s.g;
  if (g.alpha < 1 || g.blend != BlendMode::Normal || g.mask || g.shadowColor.alpha > 0) return false;
  if (isNull(r) || !std::isfinite(r.origin.x) || !std::isfinite(r.origin.y) || !std::isfinite(r.size.width) ||
      !std::isfinite(r.size.height)) {
    return false;
  }
  cairo_matrix_t m;
  cairo_get_matrix(s.cr, &m);
  if (m.xy != 0 || m.yx != 0) return false;  // a turned rect is no box of pixels
  // Device-space box of a user-space rect.
  auto toDevice = [&](double x, double y, double w, double h, double box[4]) {
    double x0 = x, y0 = y, x1 = x + w, y1 = y + h;
    cairo_user_to_device(s.cr, &x0, &y0);
    cairo_user_to_device(s.cr, &x1, &y1);
    box[0] = std::min(x0, x1);
    box[1] = std::min(y0, y1);
    box[2] = std::max(x0, x1);
    box[3] = std::max(y0, y1);
  };
  const Rect fill = standardize(r);
  double cover[4];
  toDevice(fill.origin.x, fill.origin.y, fill.size.width, fill.size.height, cover);
  double extents[4];
  cairo_clip_extents(s.cr, &extents[0], &extents[1], &extents[2], &extents[3]);
  // The clip extents are turned back into device pixels in place; the arguments are read before
  // the box is written.
  toDevice(extents[0], extents[1], extents[2] - extents[0], extents[3] - extents[1], extents);
  constexpr double kSlack = 1e-6;  // device pixels: rounding in the round trip through user space
  auto contains = [&](const double box[4]) {
    return cover[0] <= box[0] + kSlack && cover[1] <= box[1] + kSlack && cover[2] >= box[2] - kSlack &&
           cover[3] >= box[3] - kSlack;
  };
  if (!contains(extents)) return false;
  // Cairo lists the clip only when it is a region of whole device pixels
  // (within the surface); a path, or an edge inside a pixel, would let part
  // of what lies beneath through.
  cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(s.cr);
  // A clip that Cairo cannot list as pixel rectangles gives a failing status, and the answer is
  // false.
  bool covered = clip->status == CAIRO_STATUS_SUCCESS;
  for (int i = 0; covered && i < clip->num_rectangles; ++i) {
    const cairo_rectangle_t& c = clip->rectangles[i];
    double box[4];
    toDevice(c.x, c.y, c.width, c.height, box);
    covered = contains(box);
  }
  cairo_rectangle_list_destroy(clip);
  return covered;
}

namespace {

// Stops are sorted by location; the sort is stable, so stops at the same location keep their order
// and make a hard edge. Locations are clamped into 0..1, with NaN becoming 0.
void addStops(cairo_pattern_t* p, const Gradient& g) {
  std::vector<ColorStop> stops = g.stops;
  std::stable_sort(stops.begin(), stops.end(),
                   [](const ColorStop& a, const ColorStop& b) { return a.location < b.location; });
  for (const ColorStop& s : stops) {
    const Color c = clamped(s.color);
    const double at = std::isnan(s.location) ? 0.0 : std::clamp(s.location, 0.0, 1.0);
    cairo_pattern_add_color_stop_rgba(p, at, c.red, c.green, c.blue, c.alpha);
  }
}

// Clips away the half-plane on the far side of the line through `at`,
// perpendicular to `dir`, keeping the side `dir` points to.
void clipHalfPlane(cairo_t* cr, Point at, double dx, double dy) {
  // A zero-length direction clips nothing.
  const double len = std::hypot(dx, dy);
  if (len == 0) return;
  dx /= len;
  dy /= len;
  double x0, y0, x1, y1;
  cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
  // Long enough for the quad to cover the whole clip from `at`: the clip's diagonal, plus the
  // distance from `at` to the clip's centre, plus 1.
  const double reach = std::hypot(x1 - x0, y1 - y0) + std::hypot((x0 + x1) / 2 - at.x,
                                                                 (y0 + y1) / 2 - at.y) + 1;
  // The normal to dir; the quad runs reach along the line both ways and reach along dir.
  const double nx = -dy, ny = dx;
  cairo_new_path(cr);
  cairo_move_to(cr, at.x + nx * reach, at.y + ny * reach);
  cairo_line_to(cr, at.x + nx * reach + dx * reach, at.y + ny * reach + dy * reach);
  cairo_line_to(cr, at.x - nx * reach + dx * reach, at.y - ny * reach + dy * reach);
  cairo_line_to(cr, at.x - nx * reach, at.y - ny * reach);
  cairo_close_path(cr);
  cairo_clip(cr);
}

}  // namespace

void Context::drawLinearGradient(const Gradient& g, Point start, Point end, unsigned options) {
  if (g.stops.empty()) return;
  State& s = *state_;
  s.draw([&] {
    cairo_pattern_t* p = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    addStops(p, g);
    // With kGradientDrawsNone nothing is painted beyond the ends; otherwise the end colours pad
    // outward and the half-plane clips remove the sides whose flag is missing.
    cairo_pattern_set_extend(p, options == kGradientDrawsNone ? CAIRO_EXTEND_NONE : CAIRO_EXTEND_PAD);
    cairo_save(s.cr);
    if (options != kGradientDrawsNone) {
      if (!(options & kGradientDrawsBeforeStart)) clipHalfPlane(s.cr, start, end.x - start.x, end.y - start.y);
      if (!(options & kGradientDrawsAfterEnd)) clipHalfPlane(s.cr, end, start.x - end.x, start.y - end.y);
    }
    cairo_set_source(s.cr, p);
    // Painted with the context alpha alone; the fill colour plays no part.
    cairo_paint_with_alpha(s.cr, s.g.alpha);
    cairo_restore(s.cr);
    cairo_pattern_destroy(p);
  });
}

void Context::drawRadialGradient(const Gradient& g, Point startCenter, double startRadius,
                                 Point endCenter, double endRadius, unsigned options) {
  // Negative or NaN radii draw nothing; NaN fails the >= test.
  if (g.stops.empty() || !(startRadius >= 0) || !(endRadius >= 0)) return;
  State& s = *state_;
  s.draw([&] {
    cairo_pattern_t* p = cairo_pattern_create_radial(startCenter.x, startCenter.y, startRadius,
                                                     endCenter.x, endCenter.y, endRadius);
    addStops(p, g);
    cairo_pattern_set_extend(p, options == kGradientDrawsNone ? CAIRO_EXTEND_NONE : CAIRO_EXTEND_PAD);
    cairo_save(s.cr);
    if (options != kGradientDrawsNone) {
      // Without the after-end flag, painting is kept inside the end circle.
      if (!(options & kGradientDrawsAfterEnd)) {
        cairo_new_path(s.cr);
        cairo_arc(s.cr, endCenter.x, endCenter.y, endRadius, 0, 2 * M_PI);
        cairo_clip(s.cr);
      }
      // Without the before-start flag, the start circle is cut out by clipping even-odd to the
      // clip box plus that circle; a zero start radius has nothing to cut out.
      if (!(options & kGradientDrawsBeforeStart) && startRadius > 0) {
        double x0, y0, x1, y1;
        cairo_clip_extents(s.cr, &x0, &y0, &x1, &y1);
        cairo_new_path(s.cr);
        cairo_rectangle(s.cr, x0, y0, x1 - x0, y1 - y0);
        cairo_new_sub_path(s.cr);
        cairo_arc(s.cr, startCenter.x, startCenter.y, startRadius, 0, 2 * M_PI);
        cairo_set_fill_rule(s.cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_clip(s.cr);
      }
    }
    cairo_set_source(s.cr, p);
    cairo_paint_with_alpha(s.cr, s.g.alpha);
    cairo_restore(s.cr);
    cairo_pattern_destroy(p);
  });
}

// When flipped, the image's top goes to the rect's max y: with a 100x50 image in rect (0, 0, 100,
// 50), user y 0 samples shown row 50 and y 50 samples row 0.
void Context::drawImage(const Image& image, const Rect& rect, bool flipped) {
  if (image.isNull() || isNull(rect) || isEmpty(rect)) return;
  const Rect r = standardize(rect);
  if (!std::isfinite(r.origin.x) || !std::isfinite(r.origin.y) || !std::isfinite(r.size.width) ||
      !std::isfinite(r.size.height)) {
    return;
  }
  const Image::Bitmap& bitmap = *image.bitmap();
  const bool swap = detail::swapsSides(image.orientation());
  const double shownW = swap ? bitmap.height : bitmap.width;
  const double shownH = swap ? bitmap.width : bitmap.height;
  // User space -> displayed pixels -> stored pixels.
  cairo_matrix_t toShown;
  if (flipped) {
    cairo_matrix_init(&toShown, shownW / r.size.width, 0, 0, -shownH / r.size.height,
                      -r.origin.x * shownW / r.size.width,
                      (r.origin.y + r.size.height) * shownH / r.size.height);
  } else {
    cairo_matrix_init(&toShown, shownW / r.size.width, 0, 0, shownH / r.size.height,
                      -r.origin.x * shownW / r.size.width, -r.origin.y * shownH / r.size.height);
  }
  const cairo_matrix_t toStored =
      detail::orientationMatrix(image.orientation(), bitmap.width, bitmap.height);
  cairo_matrix_t m;
  cairo_matrix_multiply(&m, &toShown, &toStored);

  State& s = *state_;
  // Made once, outside draw, and finished and destroyed after draw returns.
  cairo_surface_t* surface = detail::surfaceFor(bitmap);
  s.draw([&] {
    cairo_pattern_t* p = cairo_pattern_create_for_surface(surface);
    cairo_pattern_set_matrix(p, &m);
    cairo_pattern_set_filter(p, s.g.interpolation == ImageInterpolation::High ? CAIRO_FILTER_GOOD : CAIRO_FILTER_BILINEAR);
    // PAD repeats edge pixels when sampling beyond the image so that its edges are not faded; the
    // clip to the rect limits the drawing.
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    cairo_save(s.cr);
    cairo_new_path(s.cr);
    cairo_rectangle(s.cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_clip(s.cr);
    cairo_set_source(s.cr, p);
    cairo_paint_with_alpha(s.cr, s.g.alpha);
    cairo_restore(s.cr);
    cairo_pattern_destroy(p);
  });
  // The pixels belong to the image; make sure Cairo keeps no reference.
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
}

void Context::drawImage(const Image& image, Point point) {
  // The rect takes the image's own size in points, unflipped.
  drawImage(image, Rect{point, image.size()});
}

void Context::beginTransparencyLayer(double alpha) { beginLayer(alpha, nullptr); }

// A null or non-finite rect falls back to a layer bounded only by the clip.
void Context::beginTransparencyLayerWithRect(const Rect& rect, double alpha) {
  const Rect r = standardize(rect);
  if (isNull(r) || !std::isfinite(r.origin.x) || !std::isfinite(r.origin.y) || !std::isfinite(r.size.width) ||
      !std::isfinite(r.size.height)) {
    beginLayer(alpha, nullptr);
    return;
  }
  beginLayer(alpha, &r);
}

// The device box is computed first, then saveGState; the depth is recorded after that save so
// restoreGState cannot pop the layer's own save. Alpha, shadow and blend are then reset and the
// group pushed.
void Context::beginLayer(double alpha, const Rect* within) {
  State& s = *state_;
  double box[4];
  if (within) {
    // The rect's corners in device pixels, a pixel of slack around them for
    // antialiasing: the group need hold no more.
    const Point corners[4] = {within->origin, {maxX(*within), minY(*within)}, {minX(*within), maxY(*within)},
                              {maxX(*within), maxY(*within)}};
    // Starts empty, so the first corner sets every bound.
    box[0] = box[1] = HUGE_VAL;
    box[2] = box[3] = -HUGE_VAL;
    for (const Point& c : corners) {
      double x = c.x, y = c.y;
      cairo_user_to_device(s.cr, &x, &y);
      // One device pixel of slack on each side.
      box[0] = std::min(box[0], x - 1);
      box[1] = std::min(box[1], y - 1);
      box[2] = std::max(box[2], x + 1);
      box[3] = std::max(box[3], y + 1);
    }
  }
  saveGState();
  // The alpha is clamped into 0..1, with NaN becoming 1, and savedDepth counts the layer's own
  // save.
  s.layers.push_back(
      LayerFrame{std::isnan(alpha) ? 1.0 : std::clamp(alpha, 0.0, 1.0), s.saved.size()});
  // Inside the layer drawing starts plain; alpha and shadow apply at the end.
  s.g.alpha = 1;
  s.g.shadowColor = kClearColor;
  s.g.blend = BlendMode::Normal;
  s.pushGroup(within ? box : nullptr);
  // copyDrawingState copied the parent's operator; drawing inside the layer composites plainly.
  cairo_set_operator(s.cr, CAIRO_OPERATOR_OVER);
}

void Context::endTransparencyLayer() {
  State& s = *state_;
  // Without an open layer nothing happens.
  if (s.layers.empty()) return;
  // Drop saves made inside the layer and not restored.
  while (s.saved.size() > s.layers.back().savedDepth) {
    cairo_restore(s.cr);
    s.g = s.saved.back();
    s.saved.pop_back();
  }
  // The alpha is read before the frame is popped.
  const double layerAlpha = s.layers.back().alpha;
  GroupPattern content = s.popGroup();
  s.layers.pop_back();
  // Back to the state at begin: its alpha, shadow and blend mode composite the layer.
  s.g = s.saved.back();
  s.draw([&] {
    cairo_set_source(s.cr, content.pattern);
    // For example, a layer alpha of 0.5 with a context alpha of 0.8 composites at 0.4.
    cairo_paint_with_alpha(s.cr, layerAlpha * s.g.alpha);
  });
  cairo_restore(s.cr);
  s.saved.pop_back();
}

// Reads the context's own bitmap in device pixels, not a group in progress. Outside the bitmap it
// gives clear; inside, the stored premultiplied pixel is unpremultiplied into 0..1 channels.
Color Context::pixelColor(int x, int y) const {
  cairo_surface_t* surface = state_->surface;
  // Pending drawing is flushed to memory before the pixels are read.
  cairo_surface_flush(surface);
  const int w = cairo_image_surface_get_width(surface);
  const int h = cairo_image_surface_get_height(surface);
  if (x < 0 || y < 0 || x >= w || y >= h) return kClearColor;
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::uint32_t px;
  // memcpy reads the pixel without relying on alignment.
  std::memcpy(&px, data + std::ptrdiff_t(y) * stride + std::ptrdiff_t(x) * 4, 4);
  std::uint8_t c[4];
  detail::unpremultiply(px, c);
  return Color{c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0};
}

Color Context::colorAt(Point p) const {
  double x = p.x, y = p.y;
  cairo_user_to_device(state_->cr, &x, &y);
  if (!std::isfinite(x) || !std::isfinite(y)) return kClearColor;
  // The point goes through the current transform, and flooring picks the pixel that contains it.
  return pixelColor(int(std::floor(x)), int(std::floor(y)));
}

// Copies the pixels into a new bitmap; it is empty when the surface has no pixels.
Image Context::makeImage() const {
  cairo_surface_t* surface = state_->surface;
  cairo_surface_flush(surface);
  const int w = cairo_image_surface_get_width(surface);
  const int h = cairo_image_surface_get_height(surface);
  if (w <= 0 || h <= 0) return {};
  auto bitmap = detail::makeBitmap(w, h);  // every pixel copied over below
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // Rows that lie end to end are copied in one go, otherwise row by row.
  if (stride == w * 4) {
    std::memcpy(bitmap->pixels.data(), data, std::size_t(w) * std::size_t(h) * 4);
  } else {
    for (int y = 0; y < h; ++y) {
      std::memcpy(&bitmap->pixels[std::size_t(y) * w], data + std::ptrdiff_t(y) * stride, std::size_t(w) * 4);
    }
  }
  // The image keeps the context's scale.
  return Image::fromBitmap(std::move(bitmap), state_->scale);
}

Image Context::takeImage() {
  State& s = *state_;
  const int w = cairo_image_surface_get_width(s.surface);
  const int h = cairo_image_surface_get_height(s.surface);
  // Only a bitmap of our own with rows end to end can be handed over.
  if (!s.pixels || !s.groups.empty() || cairo_image_surface_get_stride(s.surface) != w * 4) return makeImage();
  cairo_surface_flush(s.surface);
  auto bitmap = std::make_shared<Image::Bitmap>();
  bitmap->width = w;
  bitmap->height = h;
  // Cairo lets go of the surface before its pixels change hands.
  const double scale = s.scale;
  PixelBlock pixels = std::move(s.pixels);
  *this = Context(kSizeZero, scale);
  bitmap->pixels = detail::PixelBuffer(std::move(pixels), std::size_t(w) * std::size_t(h));
  return Image::fromBitmap(std::move(bitmap), scale);
}

namespace detail {

// The current cr, so inside a layer it is the group's context.
cairo_t* ContextAccess::cairo(Context& c) { return c.state_->cr; }
double ContextAccess::alpha(const Context& c) { return c.state_->g.alpha; }
// Makes a context that draws straight into `pixels` and owns none of them, so takeImage on it
// always copies. `size` is taken as given.
Context ContextAccess::over(Image::Bitmap& pixels, Size size, double scale) {
  auto state = std::make_unique<Context::State>();
  state->scale = scale > 0 && std::isfinite(scale) ? scale : 1;
  state->size = size;
  state->surface = surfaceFor(pixels);
  state->cr = cairo_create(state->surface);
  cairo_scale(state->cr, state->scale, state->scale);
  cairo_set_line_width(state->cr, 1.0);
  cairo_set_miter_limit(state->cr, 10.0);
  return Context(std::move(state));
}

// Runs outside Cairo drawing through the mask clip and shadow; `draw` must draw on the cr it is
// given, which is a group's context when effects are on.
void ContextAccess::withEffects(Context& c, const std::function<void(cairo_t*)>& draw) {
  Context::State& s = *c.state_;
  s.draw([&] { draw(s.cr); });
}

}  // namespace detail

}  // namespace platform::graphics

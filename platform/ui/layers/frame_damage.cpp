/*
 * Works out which device pixels must be redrawn from one frame to the next. FrameDamage::update
 * walks each root's tree with a Collector, which records, for each drawn layer, a fingerprint of
 * what and where it paints and the device-pixel area it covers. A layer with a shadow, mask or
 * transition is folded together with its whole subtree into one record. Comparing these records
 * with the last frame's yields rectangles for new, changed and vanished layers, which are clipped
 * to the screen and merged. The first update, and the first after reset, damages the whole screen.
 */
#include "platform/ui/layers/frame_damage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/ui/layers/compositor.h"
#include "platform/ui/layers/damage_rects.h"
#include "platform/ui/layers/layer.h"

namespace platform::ui::detail {

namespace g = platform::graphics;

namespace {

// A running 64-bit hash: each add mixes one value into the state, so the result depends on both
// the values and their order.
class Fingerprint {
 public:
  void add(std::uint64_t v) {
    // splitmix64 step folded into the running value
    v += 0x9e3779b97f4a7c15ull + h_;
    v = (v ^ (v >> 30)) * 0xbf58476d1ce4e5b9ull;
    v = (v ^ (v >> 27)) * 0x94d049bb133111ebull;
    h_ = v ^ (v >> 31);
  }
  // Hashes the bit pattern, so 0.0 and -0.0 count as different values.
  void add(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    add(bits);
  }
  void add(const void* p) { add(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p))); }
  void add(bool b) { add(static_cast<std::uint64_t>(b)); }
  void add(const g::Rect& r) {
    add(r.origin.x), add(r.origin.y), add(r.size.width), add(r.size.height);
  }
  void add(const g::Color& c) { add(c.red), add(c.green), add(c.blue), add(c.alpha); }
  void add(const g::AffineTransform& t) { add(t.a), add(t.b), add(t.c), add(t.d), add(t.tx), add(t.ty); }
  std::uint64_t value() const { return h_; }

 private:
  std::uint64_t h_ = 0x243f6a8885a308d3ull;
};

// Device-pixel rectangle covering `r` (points, in the space `ctm` maps to
// the screen), with a pixel of slack for antialiased edges.
g::Rect deviceArea(const g::Rect& r, const g::AffineTransform& ctm, double scale, double outsetPoints) {
  g::Rect screen = g::apply(ctm, g::standardize(r));
  screen = g::inset(screen, -outsetPoints, -outsetPoints);
  // Points become pixels rounded outward, with one extra pixel on each side. For example, x from
  // 10.3 to 20.2 at scale 2 gives pixels 19 to 42.
  const double x0 = std::floor(g::minX(screen) * scale) - 1, y0 = std::floor(g::minY(screen) * scale) - 1;
  const double x1 = std::ceil(g::maxX(screen) * scale) + 1, y1 = std::ceil(g::maxY(screen) * scale) + 1;
  // Infinite or NaN geometry damages everything; update clips the result to the screen.
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return g::infiniteRect();
  return g::makeRect(x0, y0, x1 - x0, y1 - y0);
}

// A null rectangle acts as nothing to unite with, so accumulation can start from nullRect.
g::Rect unite(const g::Rect& a, const g::Rect& b) {
  if (g::isNull(a)) return b;
  if (g::isNull(b)) return a;
  return g::unionRect(a, b);
}

struct Collector {
  double scale;
  std::uint64_t frame;
  std::unordered_map<const Layer*, FrameDamage::Painted>* out;
  // The last frame's, when there is one to compare with.
  const std::unordered_map<const Layer*, FrameDamage::Painted>* last;
  std::vector<g::Rect> scratch = {};

  // parent and index give the layer's place among its siblings, so reordering changes its
  // fingerprint. ctm maps the layer's superlayer space to screen points, and alpha is the product
  // of the ancestors' opacities.
  struct Place {
    const Layer* parent;
    std::size_t index;
    g::AffineTransform ctm;
    double alpha;
  };

  // Adds what `model` and its sublayers paint. Inside an effect unit
  // (`unit` set) everything folds into the unit instead of being recorded.
  void collect(const Layer& model, const Place& place, FrameDamage::Painted* unit) {
    // Like the renderer, it reads an animating layer's values from its presentation copy.
    std::shared_ptr<Layer> presentation;
    const Layer* l = &model;
    if (model.hasAnimations()) {
      presentation = model.presentationLayer();
      l = presentation.get();
    }
    if (l->isHidden()) return;
    const double opacity = std::clamp(l->opacity(), 0.0, 1.0);
    if (opacity <= 0) return;

    g::AffineTransform ctm = place.ctm;
    const g::AffineTransform own = l->transformToSuperlayer();
    // The context ignores transforms it cannot use.
    if (g::isInvertible(own) && std::isfinite(own.tx) && std::isfinite(own.ty)) ctm = g::concat(own, place.ctm);

    Fingerprint f;
    // Identity and placement come first, so a layer that moves in the tree, or under a changed
    // transform, differs from last frame.
    f.add(static_cast<const void*>(&model));
    f.add(static_cast<const void*>(place.parent));
    f.add(static_cast<std::uint64_t>(place.index));
    f.add(ctm);
    f.add(place.alpha);
    f.add(opacity);
    const g::Rect bounds = l->bounds();
    f.add(bounds);
    f.add(l->backgroundColor());
    f.add(l->cornerRadius());
    f.add(l->masksToBounds());
    f.add(l->borderWidth());
    f.add(l->borderColor());
    f.add(static_cast<std::uint64_t>(l->contentsGravity()));
    f.add(l->contents().scale());
    f.add(static_cast<std::uint64_t>(l->contents().orientation()));

    g::Rect extent = bounds;
    if (!l->contents().isNull()) extent = unite(extent, contentsRect(l->contents(), bounds, l->contentsGravity()));

    const bool hasShadow = l->shadowOpacity() > 0 && l->shadowColor().alpha > 0;
    const auto& transition = l->transitionState();
    const bool inTransition = transition && !transition->before.isNull();
    const bool volatileDrawing = drawsAnimatedContent(model) || l->compositesChangingContents() || inTransition;
    // Drawing that may change every frame takes the frame number, so its fingerprint never matches
    // and it is redrawn each frame.
    if (volatileDrawing) f.add(frame);
    if (inTransition) extent = unite(extent, transition->beforeBounds);
    double outset = 0;
    if (hasShadow) {
      f.add(l->shadowColor());
      f.add(l->shadowOpacity());
      f.add(l->shadowRadius());
      f.add(l->shadowOffset().width), f.add(l->shadowOffset().height);
      if (const auto& path = l->shadowPath()) {
        extent = unite(extent, path->boundingBox());
        for (const auto& element : path->elements()) {
          f.add(static_cast<std::uint64_t>(element.type));
          for (const auto& p : element.points) f.add(p.x), f.add(p.y);
        }
      }
      // Shadows spread past the extent by twice the radius plus the larger offset. For example,
      // radius 4 and offset (3, -6) give 14 points.
      outset = 2 * std::max(0.0, l->shadowRadius()) + std::max(std::abs(l->shadowOffset().width),
                                                                std::abs(l->shadowOffset().height));
    }

    // Effects that spread a change beyond the pixels it touches make the
    // layer and everything under it one unit.
    const std::uint64_t withoutContents = f.value();
    // The contents identity is hashed after withoutContents is taken. A layer whose picture alone
    // changed therefore keeps withoutContents equal to last frame's, and noteChangedContents
    // depends on that.
    f.add(static_cast<const void*>(l->contents().bitmap().get()));
    f.add(static_cast<std::uint64_t>(l->contentsSerial()));

    // Only the outermost effect starts a unit; effects nested inside it fold into that enclosing
    // unit.
    const bool startsUnit = !unit && (hasShadow || l->mask() || inTransition);
    FrameDamage::Painted own_;
    own_.area = g::nullRect();
    FrameDamage::Painted* target = unit ? unit : (startsUnit ? &own_ : nullptr);

    const g::Rect area = deviceArea(extent, ctm, scale, outset);
    const Place childPlace{&model, 0, ctm, place.alpha * opacity};
    if (target) {
      fold(*target, f.value(), area);
      if (l->mask()) {
        // The mask is drawn in this layer's coordinates and at full alpha, so it is placed with
        // this layer's ctm and an alpha of 1.
        Place maskPlace{&model, 0, ctm, 1};
        collect(*l->mask(), maskPlace, target);
      }
    } else {
      // A null result means the layer was already recorded this frame, so partial repaint is
      // skipped for it.
      if (FrameDamage::Painted* painted = record(&model, f.value(), area)) {
        painted->withoutContents = withoutContents;
        painted->contentsSerial = l->contentsSerial();
        noteChangedContents(model, *l, ctm, *painted);
      }
    }
    std::size_t index = 0;
    for (const Layer* sub : paintOrder(model, true)) {
      Place p = childPlace;
      p.index = index++;
      collect(*sub, p, target);
    }
    if (startsUnit) {
      // The shadow of the whole unit reaches as far as the layer's own.
      own_.area = g::inset(own_.area, -outset * scale, -outset * scale);
      record(&model, own_.fingerprint, own_.area);
    }
  }

  // Folding hashes the old and the new fingerprint together, so a change in any member of the unit
  // changes the unit's fingerprint.
  static void fold(FrameDamage::Painted& unit, std::uint64_t fingerprint, const g::Rect& area) {
    Fingerprint f;
    f.add(unit.fingerprint);
    f.add(fingerprint);
    unit.fingerprint = f.value();
    unit.area = unite(unit.area, area);
  }

  // The layer's record when it is its first this frame; null when it was
  // folded into one it already had.
  FrameDamage::Painted* record(const Layer* key, std::uint64_t fingerprint, const g::Rect& area) {
    FrameDamage::Painted painted;
    painted.fingerprint = fingerprint;
    painted.area = area;
    auto [it, inserted] = out->try_emplace(key, std::move(painted));
    if (inserted) return &it->second;
    fold(it->second, fingerprint, area);
    // A layer reached twice in one frame is compared as a whole: zeroing withoutContents also
    // disables noteChangedContents for it.
    it->second.withoutContents = 0;
    it->second.partial = false;
    return nullptr;
  }

  // A layer whose picture alone changed since the last frame, in places it
  // knows, is repainted there only (a page's animated pictures).
  void noteChangedContents(const Layer& model, const Layer& shown, const g::AffineTransform& ctm,
                           FrameDamage::Painted& painted) {
    if (!last || painted.withoutContents == 0) return;
    auto before = last->find(&model);
    if (before == last->end() || before->second.withoutContents != painted.withoutContents ||
        before->second.contentsSerial == painted.contentsSerial) {
      return;
    }
    const g::Image& contents = shown.contents();
    const g::Rect bounds = shown.bounds();
    // Partial repaint applies only when the contents are drawn at exactly the layer's bounds. Only
    // then do the changed rectangles, taken in bounds coordinates, map through ctm to the right
    // pixels.
    if (contents.isNull() || contents.size() != bounds.size ||
        contentsRect(contents, bounds, shown.contentsGravity()) != bounds ||
        !shown.contentsChangedSince(before->second.contentsSerial, scratch)) {
      return;
    }
    painted.partial = true;
    for (const g::Rect& rect : scratch) {
      const g::Rect within = g::intersection(rect, bounds);
      if (!g::isNull(within) && !g::isEmpty(within)) painted.changed.push_back(deviceArea(within, ctm, scale, 0));
    }
  }
};

}  // namespace

// Rectangles within one pixel of each other are joined.
DamageList mergeDamage(DamageList rects) {
  // Each rectangle is a pass over the layer tree: past this many, those
  // whose union wastes least are joined.
  constexpr std::size_t kMaxRects = 24;
  DamageList merged;
  merged.reserve(rects.size());
  for (const g::Rect& rect : rects) addDamageRect(merged, rect, 1, kMaxRects);
  return merged;
}

DamageList FrameDamage::update(const std::vector<const Layer*>& roots, g::Size screenPixels, double scale) {
  ++frame_;
  std::unordered_map<const Layer*, Painted> now;
  now.reserve(last_.size());
  // Without a valid last frame, noteChangedContents never finds anything to compare against.
  Collector collector{scale, frame_, &now, valid_ ? &last_ : nullptr};
  std::size_t index = 0;
  for (const Layer* root : roots) {
    collector.collect(*root, Collector::Place{nullptr, index++, g::kAffineIdentity, 1}, nullptr);
  }

  const g::Rect screen = g::makeRect(0, 0, screenPixels.width, screenPixels.height);
  DamageList damage;
  auto add = [&](const g::Rect& r) {
    const g::Rect clipped = g::intersection(r, screen);
    if (!g::isNull(clipped) && !g::isEmpty(clipped)) damage.push_back(clipped);
  };
  if (!valid_) {
    add(screen);
  } else {
    // A new layer damages its area. A partially changed layer damages only its changed rectangles,
    // since its geometry and the rest of its drawing are unchanged. Any other change damages both
    // the old and the new area, covering where the layer was and where it is now.
    for (const auto& [layer, painted] : now) {
      auto it = last_.find(layer);
      if (it == last_.end()) {
        add(painted.area);
      } else if (it->second.fingerprint != painted.fingerprint && painted.partial) {
        for (const g::Rect& changed : painted.changed) add(changed);
      } else if (it->second.fingerprint != painted.fingerprint) {
        add(painted.area);
        add(it->second.area);
      }
    }
    // A layer that is no longer drawn leaves its old area to be repainted.
    for (const auto& [layer, painted] : last_) {
      if (!now.contains(layer)) add(painted.area);
    }
  }
  last_ = std::move(now);
  valid_ = true;
  return mergeDamage(std::move(damage));
}

// The next update will damage the whole screen.
void FrameDamage::reset() {
  last_.clear();
  valid_ = false;
}

}  // namespace platform::ui::detail

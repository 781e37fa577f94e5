/*
 * Defines how animatable values blend, add and are measured across the alternatives of the
 * AnimatableValue variant. interpolate() blends two values of the same alternative field by field
 * and switches from one to the other at t = 0.5 when they cannot be blended. Affine transforms are
 * split into translation, rotation, shear and scale and blended part by part, paths are blended
 * point by point when their element types line up, and valueDistance() and nearlyEqual() compare
 * values by distance.
 */
#include "platform/ui/layers/animatable_value.h"

#include <cmath>
#include <numbers>

namespace platform::ui {

namespace g = platform::graphics;

namespace {

double lerp(double a, double b, double t) { return a + (b - a) * t; }

// Parts of an affine transform; sx carries the sign of any reflection and angle is in radians.
struct Decomposed {
  double tx, ty, sx, sy, angle, shear;
};

// Affine transform as translate * rotate * shear * scale, so that rotations
// interpolate through angles instead of collapsing through zero scale.
Decomposed decompose(const g::AffineTransform& m) {
  Decomposed d{};
  d.tx = m.tx;
  d.ty = m.ty;
  double a = m.a, b = m.b, c = m.c, dd = m.d;
  d.sx = std::hypot(a, b);
  if (d.sx > 0) {
    a /= d.sx;
    b /= d.sx;
  }
  // Gram-Schmidt on the columns: sx is the length of (a, b), shear is the projection of (c, d)
  // onto that unit column, removed before sy is measured. Example: a 90-degree rotation scaled by
  // 2 (a 0, b 2, c -2, d 0) gives sx 2, sy 2, shear 0, angle pi/2.
  d.shear = a * c + b * dd;
  c -= a * d.shear;
  dd -= b * d.shear;
  d.sy = std::hypot(c, dd);
  if (d.sy > 0) {
    c /= d.sy;
    dd /= d.sy;
    d.shear /= d.sy;
  }
  // A negative determinant means a reflection; folding it into sx keeps sy positive and takes the
  // angle from the flipped column.
  if (a * dd - b * c < 0) {
    d.sx = -d.sx;
    a = -a;
    b = -b;
  }
  d.angle = std::atan2(b, a);
  return d;
}

// Inverse of decompose(): rebuilds a to d from angle, shear and scales and copies the translation;
// the example above comes back as a 0, b 2, c -2, d 0.
g::AffineTransform compose(const Decomposed& d) {
  const double cosA = std::cos(d.angle), sinA = std::sin(d.angle);
  // rotation * shear * scale with the row-vector convention of the geometry
  // header: point' = (a*x + c*y + tx, b*x + d*y + ty).
  g::AffineTransform t;
  t.a = cosA * d.sx;
  t.b = sinA * d.sx;
  t.c = (cosA * d.shear - sinA) * d.sy;
  t.d = (sinA * d.shear + cosA) * d.sy;
  t.tx = d.tx;
  t.ty = d.ty;
  return t;
}

g::Transform3D lerpMatrix(const g::Transform3D& a, const g::Transform3D& b, double t) {
  g::Transform3D r;
  // Treats the 16 fields as consecutive doubles starting at m11 and blends each one.
  const double* pa = &a.m11;
  const double* pb = &b.m11;
  double* pr = &r.m11;
  for (int i = 0; i < 16; ++i) pr[i] = lerp(pa[i], pb[i], t);
  return r;
}

g::Transform3D interpolateTransform(const g::Transform3D& a, const g::Transform3D& b, double t) {
  // The decomposed path is used only when both are affine and share m33 and m43, which are copied
  // from `a` since the 2D parts do not carry them; anything else blends all 16 entries.
  if (g::isAffine(a) && g::isAffine(b) && a.m33 == b.m33 && a.m43 == b.m43) {
    Decomposed da = decompose(g::affineTransform(a));
    Decomposed db = decompose(g::affineTransform(b));
    double delta = db.angle - da.angle;
    // Wrapping the angle difference into [-pi, pi] takes the shorter way round: from 170 to -170
    // degrees the raw difference of -340 becomes +20.
    if (delta > std::numbers::pi) delta -= 2 * std::numbers::pi;
    if (delta < -std::numbers::pi) delta += 2 * std::numbers::pi;
    Decomposed r{lerp(da.tx, db.tx, t), lerp(da.ty, db.ty, t), lerp(da.sx, db.sx, t),
                 lerp(da.sy, db.sy, t), da.angle + delta * t, lerp(da.shear, db.shear, t)};
    g::Transform3D out = g::makeTransform3D(compose(r));
    out.m33 = a.m33;
    out.m43 = a.m43;
    return out;
  }
  return lerpMatrix(a, b, t);
}

// Compares element count and types only, not points, which is what pointwise blending needs.
bool sameElements(const g::Path& a, const g::Path& b) {
  if (a.elements().size() != b.elements().size()) return false;
  for (std::size_t i = 0; i < a.elements().size(); ++i) {
    if (a.elements()[i].type != b.elements()[i].type) return false;
  }
  return true;
}

g::Point lerpPoint(g::Point a, g::Point b, double t) { return g::Point{lerp(a.x, b.x, t), lerp(a.y, b.y, t)}; }

g::Path interpolatePath(const g::Path& a, const g::Path& b, double t) {
  // Paths of different shape cannot be blended and switch from `a` to `b` at t = 0.5.
  if (!sameElements(a, b)) return t >= 0.5 ? b : a;
  g::Path out;
  for (std::size_t i = 0; i < a.elements().size(); ++i) {
    const auto& ea = a.elements()[i];
    const auto& eb = b.elements()[i];
    switch (ea.type) {
      case g::Path::ElementType::MoveTo: out.moveTo(lerpPoint(ea.points[0], eb.points[0], t)); break;
      case g::Path::ElementType::LineTo: out.addLineTo(lerpPoint(ea.points[0], eb.points[0], t)); break;
      case g::Path::ElementType::QuadCurveTo:
        out.addQuadCurveTo(lerpPoint(ea.points[0], eb.points[0], t), lerpPoint(ea.points[1], eb.points[1], t));
        break;
      case g::Path::ElementType::CurveTo:
        out.addCurveTo(lerpPoint(ea.points[0], eb.points[0], t), lerpPoint(ea.points[1], eb.points[1], t),
                       lerpPoint(ea.points[2], eb.points[2], t));
        break;
      case g::Path::ElementType::Close: out.close(); break;
    }
  }
  return out;
}

}  // namespace

double toDouble(const AnimatableValue& v) {
  if (const double* d = std::get_if<double>(&v)) return *d;
  return 0;
}

AnimatableValue interpolate(const AnimatableValue& from, const AnimatableValue& to, double t) {
  // Mismatched alternatives cannot blend, so the result switches to `to` once t reaches 0.5.
  if (from.index() != to.index()) return t >= 0.5 ? to : from;
  return std::visit(
      [&](const auto& a) -> AnimatableValue {
        using T = std::decay_t<decltype(a)>;
        const T& b = std::get<T>(to);
        if constexpr (std::is_same_v<T, std::monostate>) {
          return a;
        } else if constexpr (std::is_same_v<T, double>) {
          return lerp(a, b, t);
        } else if constexpr (std::is_same_v<T, g::Point>) {
          return g::Point{lerp(a.x, b.x, t), lerp(a.y, b.y, t)};
        } else if constexpr (std::is_same_v<T, g::Size>) {
          return g::Size{lerp(a.width, b.width, t), lerp(a.height, b.height, t)};
        } else if constexpr (std::is_same_v<T, g::Rect>) {
          return g::makeRect(lerp(a.origin.x, b.origin.x, t), lerp(a.origin.y, b.origin.y, t),
                             lerp(a.size.width, b.size.width, t),
                             lerp(a.size.height, b.size.height, t));
        } else if constexpr (std::is_same_v<T, g::Transform3D>) {
          return interpolateTransform(a, b, t);
        } else if constexpr (std::is_same_v<T, g::Path>) {
          return interpolatePath(a, b, t);
        } else {
          // The remaining alternative is a colour, blended channel by channel.
          return g::Color{lerp(a.red, b.red, t), lerp(a.green, b.green, t), lerp(a.blue, b.blue, t),
                          lerp(a.alpha, b.alpha, t)};
        }
      },
      from);
}

AnimatableValue addValues(const AnimatableValue& x, const AnimatableValue& y) {
  // With different alternatives, x wins unless isEmptyValue reports it empty, in which case y is
  // used.
  if (x.index() != y.index()) return isEmptyValue(x) ? y : x;
  return std::visit(
      [&](const auto& a) -> AnimatableValue {
        using T = std::decay_t<decltype(a)>;
        const T& b = std::get<T>(y);
        if constexpr (std::is_same_v<T, std::monostate>) {
          return a;
        } else if constexpr (std::is_same_v<T, double>) {
          return a + b;
        } else if constexpr (std::is_same_v<T, g::Point>) {
          return g::Point{a.x + b.x, a.y + b.y};
        } else if constexpr (std::is_same_v<T, g::Size>) {
          return g::Size{a.width + b.width, a.height + b.height};
        } else if constexpr (std::is_same_v<T, g::Rect>) {
          return g::makeRect(a.origin.x + b.origin.x, a.origin.y + b.origin.y,
                             a.size.width + b.size.width, a.size.height + b.size.height);
        } else if constexpr (std::is_same_v<T, g::Transform3D>) {
          // Transforms combine by concatenation rather than entry-wise sum, with y's transform
          // passed to concat first.
          return g::concat(b, a);
        } else if constexpr (std::is_same_v<T, g::Path>) {
          return a;  // paths do not add up: "by" animations keep the base path
        } else {
          return g::Color{a.red + b.red, a.green + b.green, a.blue + b.blue, a.alpha + b.alpha};
        }
      },
      x);
}

double valueDistance(const AnimatableValue& x, const AnimatableValue& y) {
  // Different alternatives, and the empty alternative, measure 0.
  if (x.index() != y.index()) return 0;
  return std::visit(
      [&](const auto& a) -> double {
        using T = std::decay_t<decltype(a)>;
        const T& b = std::get<T>(y);
        if constexpr (std::is_same_v<T, double>) {
          return std::fabs(a - b);
        } else if constexpr (std::is_same_v<T, g::Point>) {
          return std::hypot(a.x - b.x, a.y - b.y);
        } else if constexpr (std::is_same_v<T, g::Size>) {
          return std::hypot(a.width - b.width, a.height - b.height);
        } else if constexpr (std::is_same_v<T, g::Rect>) {
          return std::hypot(std::hypot(a.origin.x - b.origin.x, a.origin.y - b.origin.y),
                            std::hypot(a.size.width - b.size.width, a.size.height - b.size.height));
        } else if constexpr (std::is_same_v<T, g::Color>) {
          return std::sqrt((a.red - b.red) * (a.red - b.red) +
                           (a.green - b.green) * (a.green - b.green) +
                           (a.blue - b.blue) * (a.blue - b.blue) +
                           (a.alpha - b.alpha) * (a.alpha - b.alpha));
        } else if constexpr (std::is_same_v<T, g::Path>) {
          // Paths of different shape measure 0; otherwise the distances of all three point slots
          // of every element are summed.
          if (!sameElements(a, b)) return 0;
          double sum = 0;
          for (std::size_t i = 0; i < a.elements().size(); ++i) {
            for (int k = 0; k < 3; ++k) {
              sum += std::hypot(a.elements()[i].points[k].x - b.elements()[i].points[k].x,
                                a.elements()[i].points[k].y - b.elements()[i].points[k].y);
            }
          }
          return sum;
        } else if constexpr (std::is_same_v<T, g::Transform3D>) {
          double sum = 0;
          const double* pa = &a.m11;
          const double* pb = &b.m11;
          for (int i = 0; i < 16; ++i) sum += (pa[i] - pb[i]) * (pa[i] - pb[i]);
          return std::sqrt(sum);
        } else {
          return 0;
        }
      },
      x);
}

bool nearlyEqual(const AnimatableValue& a, const AnimatableValue& b, double tolerance) {
  if (a.index() != b.index()) return false;
  // Needed because valueDistance() gives 0 for paths of different shape, which would otherwise
  // pass any tolerance.
  if (const auto* pa = std::get_if<g::Path>(&a); pa && !sameElements(*pa, std::get<g::Path>(b))) return false;
  return valueDistance(a, b) <= tolerance;
}

}  // namespace platform::ui

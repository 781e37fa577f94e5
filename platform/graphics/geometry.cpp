/*
 * Rect, affine transform and 3D transform arithmetic. A null rect has an infinite origin; union
 * ignores it, intersection returns null for it and every containment test rejects it, while the
 * infinite rect is a huge finite one. Most rect queries standardize first, so a negative size
 * describes the same area from the opposite corner. Transforms act on row vectors: concat(t1, t2)
 * applies t1 first, and translate, scale and rotate put the new step before the given transform.
 */
#include "platform/graphics/geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform::graphics {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// The infinite rect is a huge finite rect so that its arithmetic (mid
// points, offsets) stays finite, centred on the origin.
constexpr double kHuge = 8.98846567431158e307;  // DBL_MAX / 2

bool near(double a, double b, double tol) { return std::fabs(a - b) <= tol; }

}  // namespace

Rect nullRect() { return Rect{Point{kInf, kInf}, Size{0, 0}}; }

// Only an infinite origin marks null, whatever the size.
bool isNull(const Rect& r) { return std::isinf(r.origin.x) || std::isinf(r.origin.y); }

Rect infiniteRect() { return Rect{Point{-kHuge, -kHuge}, Size{2 * kHuge, 2 * kHuge}}; }

// Standardizes first, so a whole-plane rect given with negative sizes still counts.
bool isInfinite(const Rect& r) {
  Rect s = standardize(r);
  return s.origin.x <= -kHuge && s.origin.y <= -kHuge && s.size.width >= 2 * kHuge &&
         s.size.height >= 2 * kHuge;
}

// A zero width or height makes a rect empty without making it null; negative sizes do not.
bool isEmpty(const Rect& r) { return isNull(r) || r.size.width == 0 || r.size.height == 0; }

// Origin (10, 5), size (-4, 3) becomes origin (6, 5), size (4, 3).
Rect standardize(const Rect& r) {
  if (isNull(r)) return r;
  Rect s = r;
  if (s.size.width < 0) {
    s.origin.x += s.size.width;
    s.size.width = -s.size.width;
  }
  if (s.size.height < 0) {
    s.origin.y += s.size.height;
    s.size.height = -s.size.height;
  }
  return s;
}

double minX(const Rect& r) { return standardize(r).origin.x; }
double minY(const Rect& r) { return standardize(r).origin.y; }
// Absolute values agree with standardize without moving the origin.
double width(const Rect& r) { return std::fabs(r.size.width); }
double height(const Rect& r) { return std::fabs(r.size.height); }
double maxX(const Rect& r) { return minX(r) + width(r); }
double maxY(const Rect& r) { return minY(r) + height(r); }
double midX(const Rect& r) { return minX(r) + width(r) / 2; }
double midY(const Rect& r) { return minY(r) + height(r) / 2; }
Point center(const Rect& r) { return Point{midX(r), midY(r)}; }

// Null is the identity for union: the other rect comes back standardized.
Rect unionRect(const Rect& a, const Rect& b) {
  if (isNull(a)) return standardize(b);
  if (isNull(b)) return standardize(a);
  const double x0 = std::min(minX(a), minX(b));
  const double y0 = std::min(minY(a), minY(b));
  const double x1 = std::max(maxX(a), maxX(b));
  const double y1 = std::max(maxY(a), maxY(b));
  return Rect{Point{x0, y0}, Size{x1 - x0, y1 - y0}};
}

Rect intersection(const Rect& a, const Rect& b) {
  if (isNull(a) || isNull(b)) return nullRect();
  const double x0 = std::max(minX(a), minX(b));
  const double y0 = std::max(minY(a), minY(b));
  const double x1 = std::min(maxX(a), maxX(b));
  const double y1 = std::min(maxY(a), maxY(b));
  // Rects that only touch give a zero-size rect, not null: (0,0,10,10) and (10,0,5,5) give origin
  // (10,0), size (0,5).
  if (x1 < x0 || y1 < y0) return nullRect();
  return Rect{Point{x0, y0}, Size{x1 - x0, y1 - y0}};
}

bool intersects(const Rect& a, const Rect& b) {
  if (isNull(a) || isNull(b)) return false;
  const Rect i = intersection(a, b);
  // Positive area is required, so rects sharing only an edge do not intersect.
  return !isNull(i) && i.size.width > 0 && i.size.height > 0;
}

bool contains(const Rect& r, const Point& p) {
  if (isNull(r)) return false;
  // Half-open: min edges are inside and max edges outside, so a point at maxX is not contained.
  return p.x >= minX(r) && p.x < maxX(r) && p.y >= minY(r) && p.y < maxY(r);
}

bool contains(const Rect& outer, const Rect& inner) {
  if (isNull(outer) || isNull(inner)) return false;
  return minX(inner) >= minX(outer) && minY(inner) >= minY(outer) &&
         maxX(inner) <= maxX(outer) && maxY(inner) <= maxY(outer);
}

Rect offset(const Rect& r, double dx, double dy) {
  if (isNull(r)) return r;
  Rect s = standardize(r);
  s.origin.x += dx;
  s.origin.y += dy;
  return s;
}

Rect inset(const Rect& r, double dx, double dy) {
  if (isNull(r)) return r;
  Rect s = standardize(r);
  s.origin.x += dx;
  s.origin.y += dy;
  s.size.width -= 2 * dx;
  s.size.height -= 2 * dy;
  // Insetting past the middle gives null: width 10 inset by 6 leaves -2. The EdgeInsets overload
  // below keeps whatever size results.
  if (s.size.width < 0 || s.size.height < 0) return nullRect();
  return s;
}

Rect inset(const Rect& r, const EdgeInsets& e) {
  if (isNull(r)) return r;
  Rect s = standardize(r);
  return Rect{Point{s.origin.x + e.left, s.origin.y + e.top},
              Size{s.size.width - e.left - e.right, s.size.height - e.top - e.bottom}};
}

Rect integral(const Rect& r) {
  if (isNull(r) || isInfinite(r)) return r;
  Rect s = standardize(r);
  const double x0 = std::floor(s.origin.x);
  const double y0 = std::floor(s.origin.y);
  const double x1 = std::ceil(s.origin.x + s.size.width);
  const double y1 = std::ceil(s.origin.y + s.size.height);
  return Rect{Point{x0, y0}, Size{x1 - x0, y1 - y0}};
}

bool nearlyEqual(const Rect& a, const Rect& b, double tol) {
  // Any two nulls compare equal whatever their sizes; null never equals a non-null rect.
  if (isNull(a) || isNull(b)) return isNull(a) && isNull(b);
  return near(a.origin.x, b.origin.x, tol) && near(a.origin.y, b.origin.y, tol) &&
         near(a.size.width, b.size.width, tol) && near(a.size.height, b.size.height, tol);
}

// ---- AffineTransform ----

bool isIdentity(const AffineTransform& t) { return t == kAffineIdentity; }

AffineTransform makeTranslation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
AffineTransform makeScale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
AffineTransform makeRotation(double radians) {
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  // With row vectors, (1, 0) maps to (cos, sin).
  return {c, s, -s, c, 0, 0};
}

// concat(translation(5,0), scale(2,2)) maps (1,0) to (6,0) and then to (12,0).
AffineTransform concat(const AffineTransform& t1, const AffineTransform& t2) {
  // Row-vector convention: p * t1 * t2.
  return {t1.a * t2.a + t1.b * t2.c,
          t1.a * t2.b + t1.b * t2.d,
          t1.c * t2.a + t1.d * t2.c,
          t1.c * t2.b + t1.d * t2.d,
          t1.tx * t2.a + t1.ty * t2.c + t2.tx,
          t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}

AffineTransform translate(const AffineTransform& t, double tx, double ty) {
  // The new step comes first, acting in t's own coordinates before t applies.
  return concat(makeTranslation(tx, ty), t);
}
AffineTransform scale(const AffineTransform& t, double sx, double sy) {
  return concat(makeScale(sx, sy), t);
}
AffineTransform rotate(const AffineTransform& t, double radians) {
  return concat(makeRotation(radians), t);
}

bool isInvertible(const AffineTransform& t) {
  const double det = t.a * t.d - t.b * t.c;
  return det != 0 && std::isfinite(det);
}

AffineTransform invert(const AffineTransform& t) {
  const double det = t.a * t.d - t.b * t.c;
  // A zero or non-finite determinant returns t unchanged; isInvertible tells callers beforehand.
  if (det == 0 || !std::isfinite(det)) return t;
  const double a = t.d / det;
  const double b = -t.b / det;
  const double c = -t.c / det;
  const double d = t.a / det;
  // The inverse translation is minus (tx, ty) carried through the inverted 2x2 part.
  return {a, b, c, d, -(t.tx * a + t.ty * c), -(t.tx * b + t.ty * d)};
}

Point apply(const AffineTransform& t, const Point& p) {
  return {t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}

Size apply(const AffineTransform& t, const Size& s) {
  return {t.a * s.width + t.c * s.height, t.b * s.width + t.d * s.height};
}

// The bounding box of the four mapped corners, so a rotation grows it: a 10 by 10 rect turned 45
// degrees gives about 14.14 by 14.14.
Rect apply(const AffineTransform& t, const Rect& r) {
  if (isNull(r)) return r;
  const Rect s = standardize(r);
  const Point corners[4] = {apply(t, Point{minX(s), minY(s)}), apply(t, Point{maxX(s), minY(s)}),
                            apply(t, Point{minX(s), maxY(s)}), apply(t, Point{maxX(s), maxY(s)})};
  double x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
  for (const Point& p : corners) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  return Rect{Point{x0, y0}, Size{x1 - x0, y1 - y0}};
}

bool nearlyEqual(const AffineTransform& x, const AffineTransform& y, double tol) {
  return near(x.a, y.a, tol) && near(x.b, y.b, tol) && near(x.c, y.c, tol) &&
         near(x.d, y.d, tol) && near(x.tx, y.tx, tol) && near(x.ty, y.ty, tol);
}

// ---- Transform3D ----

namespace {

using M4 = double[4][4];

// Row-major, so the translation m41..m43 lands in the bottom row, as row vectors need.
void toArray(const Transform3D& t, M4 m) {
  const double v[16] = {t.m11, t.m12, t.m13, t.m14, t.m21, t.m22, t.m23, t.m24,
                        t.m31, t.m32, t.m33, t.m34, t.m41, t.m42, t.m43, t.m44};
  for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = v[i];
}

Transform3D fromArray(const M4 m) {
  return {m[0][0], m[0][1], m[0][2], m[0][3], m[1][0], m[1][1], m[1][2], m[1][3],
          m[2][0], m[2][1], m[2][2], m[2][3], m[3][0], m[3][1], m[3][2], m[3][3]};
}

}  // namespace

bool isIdentity(const Transform3D& t) { return t == kTransform3DIdentity; }

Transform3D makeTranslation3D(double tx, double ty, double tz) {
  Transform3D t;
  t.m41 = tx;
  t.m42 = ty;
  t.m43 = tz;
  return t;
}

Transform3D makeScale3D(double sx, double sy, double sz) {
  Transform3D t;
  t.m11 = sx;
  t.m22 = sy;
  t.m33 = sz;
  return t;
}

// A zero or non-finite axis gives the identity; otherwise the axis is normalized, so (0,0,2) turns
// like (0,0,1).
Transform3D makeRotation3D(double radians, double x, double y, double z) {
  const double len = std::sqrt(x * x + y * y + z * z);
  if (len == 0 || !std::isfinite(len)) return kTransform3DIdentity;
  x /= len;
  y /= len;
  z /= len;
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  const double k = 1 - c;
  Transform3D t;
  // Rotation matrix for row vectors; about (0,0,1) it equals makeRotation().
  t.m11 = c + k * x * x;
  t.m12 = k * x * y + s * z;
  t.m13 = k * x * z - s * y;
  t.m21 = k * x * y - s * z;
  t.m22 = c + k * y * y;
  t.m23 = k * y * z + s * x;
  t.m31 = k * x * z + s * y;
  t.m32 = k * y * z - s * x;
  t.m33 = c + k * z * z;
  return t;
}

Transform3D concat(const Transform3D& a, const Transform3D& b) {
  M4 x, y, r;
  toArray(a, x);
  toArray(b, y);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      double sum = 0;
      // Row-by-column product; with row vectors a applies before b, as in the affine concat.
      for (int k = 0; k < 4; ++k) sum += x[i][k] * y[k][j];
      r[i][j] = sum;
    }
  }
  return fromArray(r);
}

Transform3D translate(const Transform3D& t, double tx, double ty, double tz) {
  return concat(makeTranslation3D(tx, ty, tz), t);
}
Transform3D scale(const Transform3D& t, double sx, double sy, double sz) {
  return concat(makeScale3D(sx, sy, sz), t);
}
Transform3D rotate(const Transform3D& t, double radians, double x, double y, double z) {
  return concat(makeRotation3D(radians, x, y, z), t);
}

Transform3D invert(const Transform3D& t) {
  // Gauss-Jordan elimination with partial pivoting.
  M4 a, inv;
  toArray(t, a);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) inv[i][j] = (i == j) ? 1 : 0;
  for (int col = 0; col < 4; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 4; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    // A pivot below 1e-300 counts as singular and t comes back unchanged, like the affine invert.
    if (std::fabs(a[pivot][col]) < 1e-300) return t;
    if (pivot != col) {
      for (int j = 0; j < 4; ++j) {
        std::swap(a[pivot][j], a[col][j]);
        std::swap(inv[pivot][j], inv[col][j]);
      }
    }
    const double p = a[col][col];
    for (int j = 0; j < 4; ++j) {
      a[col][j] /= p;
      inv[col][j] /= p;
    }
    for (int r = 0; r < 4; ++r) {
      if (r == col) continue;
      const double f = a[r][col];
      // Rows already zero in this column need no elimination.
      if (f == 0) continue;
      for (int j = 0; j < 4; ++j) {
        a[r][j] -= f * a[col][j];
        inv[r][j] -= f * inv[col][j];
      }
    }
  }
  return fromArray(inv);
}

// Copies the six affine values into the slots affineTransform reads back, so a round trip returns
// the same affine transform.
Transform3D makeTransform3D(const AffineTransform& t) {
  Transform3D r;
  r.m11 = t.a;
  r.m12 = t.b;
  r.m21 = t.c;
  r.m22 = t.d;
  r.m41 = t.tx;
  r.m42 = t.ty;
  return r;
}

// Only when this holds does affineTransform lose nothing; it copies the same six entries
// regardless.
bool isAffine(const Transform3D& t) {
  return t.m13 == 0 && t.m14 == 0 && t.m23 == 0 && t.m24 == 0 && t.m31 == 0 && t.m32 == 0 &&
         t.m33 == 1 && t.m34 == 0 && t.m43 == 0 && t.m44 == 1;
}

AffineTransform affineTransform(const Transform3D& t) {
  return {t.m11, t.m12, t.m21, t.m22, t.m41, t.m42};
}

bool nearlyEqual(const Transform3D& a, const Transform3D& b, double tol) {
  M4 x, y;
  toArray(a, x);
  toArray(b, y);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (!near(x[i][j], y[i][j], tol)) return false;
  return true;
}

}  // namespace platform::graphics

// Plain geometry values in points: Point, Size, Rect, EdgeInsets, and the
// affine and 3-D transforms used to place views and layers.
// All value types; any thread.
#pragma once

namespace platform::graphics {

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// Origin is the top-left corner (y grows downwards). Width or height may be
// negative until the rect is standardised; every free function below
// standardises its inputs first.
struct Rect {
  Point origin;
  Size size;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct EdgeInsets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

inline constexpr Point kPointZero{};
inline constexpr Size kSizeZero{};
inline constexpr Rect kRectZero{};
inline constexpr EdgeInsets kEdgeInsetsZero{};

constexpr Point makePoint(double x, double y) { return Point{x, y}; }
constexpr Size makeSize(double w, double h) { return Size{w, h}; }
constexpr Rect makeRect(double x, double y, double w, double h) {
  return Rect{Point{x, y}, Size{w, h}};
}
constexpr EdgeInsets makeEdgeInsets(double top, double left, double bottom, double right) {
  return EdgeInsets{top, left, bottom, right};
}

// The null rect is the "no rect" result of intersecting disjoint rects; it
// absorbs nothing in unions and contains nothing.
Rect nullRect();
bool isNull(const Rect& r);
// The infinite rect contains every point; a union with it stays infinite.
Rect infiniteRect();
bool isInfinite(const Rect& r);
// Empty: null, or zero/negative-free area (width or height is zero).
bool isEmpty(const Rect& r);

Rect standardize(const Rect& r);
double minX(const Rect& r);
double midX(const Rect& r);
double maxX(const Rect& r);
double minY(const Rect& r);
double midY(const Rect& r);
double maxY(const Rect& r);
double width(const Rect& r);   // absolute width
double height(const Rect& r);  // absolute height
Point center(const Rect& r);

Rect unionRect(const Rect& a, const Rect& b);
Rect intersection(const Rect& a, const Rect& b);  // nullRect() when disjoint
bool intersects(const Rect& a, const Rect& b);    // overlapping area (touching edges do not)
bool contains(const Rect& r, const Point& p);     // half-open: [minX, maxX) x [minY, maxY)
bool contains(const Rect& outer, const Rect& inner);
Rect offset(const Rect& r, double dx, double dy);
// Positive dx/dy shrink the rect on both sides, negative grow it.
Rect inset(const Rect& r, double dx, double dy);
Rect inset(const Rect& r, const EdgeInsets& insets);
// Smallest rect with integral origin and size that contains r.
Rect integral(const Rect& r);
bool nearlyEqual(const Rect& a, const Rect& b, double tolerance = 1e-9);

// 2-D affine transform mapping (x, y) to (a*x + c*y + tx, b*x + d*y + ty).
struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

inline constexpr AffineTransform kAffineIdentity{};

bool isIdentity(const AffineTransform& t);
AffineTransform makeTranslation(double tx, double ty);
AffineTransform makeScale(double sx, double sy);
AffineTransform makeRotation(double radians);  // positive turns +x towards +y
// Each operation applies the new step first, then t (a prepend): the
// result maps p to t(step(p)).
AffineTransform translate(const AffineTransform& t, double tx, double ty);
AffineTransform scale(const AffineTransform& t, double sx, double sy);
AffineTransform rotate(const AffineTransform& t, double radians);
// concat(a, b) applies a first, then b.
AffineTransform concat(const AffineTransform& a, const AffineTransform& b);
// Returns t unchanged when it cannot be inverted (determinant 0).
AffineTransform invert(const AffineTransform& t);
bool isInvertible(const AffineTransform& t);
Point apply(const AffineTransform& t, const Point& p);
Size apply(const AffineTransform& t, const Size& s);  // ignores translation
// Bounding box of the four transformed corners.
Rect apply(const AffineTransform& t, const Rect& r);
bool nearlyEqual(const AffineTransform& a, const AffineTransform& b, double tolerance = 1e-9);

// Row-vector 4x4 matrix (points transform as [x y z 1] * M), so concat(a, b)
// applies a first, then b, like the affine form.
struct Transform3D {
  double m11 = 1, m12 = 0, m13 = 0, m14 = 0;
  double m21 = 0, m22 = 1, m23 = 0, m24 = 0;
  double m31 = 0, m32 = 0, m33 = 1, m34 = 0;
  double m41 = 0, m42 = 0, m43 = 0, m44 = 1;
  friend bool operator==(const Transform3D&, const Transform3D&) = default;
};

inline constexpr Transform3D kTransform3DIdentity{};

bool isIdentity(const Transform3D& t);
Transform3D makeTranslation3D(double tx, double ty, double tz);
Transform3D makeScale3D(double sx, double sy, double sz);
// Rotation by `radians` about the axis (x, y, z); (0, 0, 1) is the in-plane
// rotation used for spinning indicators.
Transform3D makeRotation3D(double radians, double x, double y, double z);
Transform3D translate(const Transform3D& t, double tx, double ty, double tz);
Transform3D scale(const Transform3D& t, double sx, double sy, double sz);
Transform3D rotate(const Transform3D& t, double radians, double x, double y, double z);
Transform3D concat(const Transform3D& a, const Transform3D& b);
// Returns t unchanged when it cannot be inverted.
Transform3D invert(const Transform3D& t);
Transform3D makeTransform3D(const AffineTransform& t);
bool isAffine(const Transform3D& t);
// The 2-D part of t; meaningful when isAffine(t).
AffineTransform affineTransform(const Transform3D& t);
bool nearlyEqual(const Transform3D& a, const Transform3D& b, double tolerance = 1e-9);

}  // namespace platform::graphics

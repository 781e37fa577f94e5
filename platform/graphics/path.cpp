/*
 * Builds vector paths as a list of move, line, quadratic, cubic and close elements, tracking the
 * current point and the start of the open subpath so that close can return to it. Every add method
 * ignores input with non-finite coordinates and opens a subpath when none is open. Arcs, rects,
 * rounded rects and ellipses are reduced to these elements. Bounding boxes and hit tests replay
 * the elements into a throwaway cairo context through appendPath, which also turns quadratics into
 * cubics.
 */
#include "platform/graphics/path.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/graphics/cairo_bridge.h"

namespace platform::graphics {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
// Control-point distance for a quarter ellipse drawn as one cubic curve.
constexpr double kKappa = 0.5522847498307936;

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

void Path::ensureStarted(Point p) {
  // With no open subpath, the curve starts at its first control point, so a curve added first
  // begins where its control does.
  if (!hasCurrent_) moveTo(p);
}

void Path::moveTo(Point p) {
  // A rejected point leaves the current point and subpath start unchanged.
  if (!finite(p)) return;
  elements_.push_back(Element{ElementType::MoveTo, {p, {}, {}}});
  // close() returns current_ to subpathStart_, so each moveTo begins a new subpath.
  current_ = subpathStart_ = p;
  hasCurrent_ = true;
}

void Path::addLineTo(Point p) {
  if (!finite(p)) return;
  // A line with no start becomes a moveTo, so nothing is drawn for it.
  if (!hasCurrent_) {
    moveTo(p);
    return;
  }
  elements_.push_back(Element{ElementType::LineTo, {p, {}, {}}});
  current_ = p;
}

void Path::addQuadCurveTo(Point control, Point end) {
  if (!finite(control) || !finite(end)) return;
  ensureStarted(control);
  elements_.push_back(Element{ElementType::QuadCurveTo, {control, end, {}}});
  current_ = end;
}

void Path::addCurveTo(Point c1, Point c2, Point end) {
  if (!finite(c1) || !finite(c2) || !finite(end)) return;
  ensureStarted(c1);
  elements_.push_back(Element{ElementType::CurveTo, {c1, c2, end}});
  current_ = end;
}

void Path::addArc(Point c, double radius, double start, double end, bool clockwise) {
  if (!finite(c) || !std::isfinite(radius) || !std::isfinite(start) || !std::isfinite(end) ||
      radius < 0) {
    return;
  }
  // The loops below normalise the sweep's sign: clockwise becomes non-negative, counter-clockwise
  // non-positive. For example, clockwise from 3 to 1 gives -2 + 2π ≈ 4.283. Equal angles give a
  // sweep of 0, not a full turn.
  double sweep = end - start;
  if (clockwise) {
    while (sweep < 0) sweep += kTwoPi;
  } else {
    while (sweep > 0) sweep -= kTwoPi;
  }
  const Point first{c.x + radius * std::cos(start), c.y + radius * std::sin(start)};
  if (hasCurrent_) {
    // An open subpath is joined to the arc's start by a straight line.
    addLineTo(first);
  } else {
    moveTo(first);
  }
  // Each cubic spans at most a quarter turn. The epsilon keeps an exact π/2 from rounding up to
  // two segments. A sweep of 4.283 gives ceil(2.727) = 3. A zero sweep still yields one degenerate
  // curve.
  const int segments = std::max(1, int(std::ceil(std::fabs(sweep) / (std::numbers::pi / 2) - 1e-9)));
  const double step = sweep / segments;
  // For a quarter turn, tan(π/8) ≈ 0.4142, so k ≈ 0.5523, the same as kKappa.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  double a0 = start;
  for (int i = 0; i < segments; ++i) {
    const double a1 = a0 + step;
    const double c0 = std::cos(a0), s0 = std::sin(a0), c1 = std::cos(a1), s1 = std::sin(a1);
    // The controls step k radii along the tangent (-sin, cos): forward from the segment's start
    // and backward from its end.
    addCurveTo(Point{c.x + radius * (c0 - k * s0), c.y + radius * (s0 + k * c0)},
               Point{c.x + radius * (c1 + k * s1), c.y + radius * (s1 - k * c1)},
               Point{c.x + radius * c1, c.y + radius * s1});
    a0 = a1;
  }
}

void Path::addRect(const Rect& r) {
  if (graphics::isNull(r) || graphics::isEmpty(r)) return;
  // standardize makes width and height non-negative, so min and max name the true corners.
  const Rect s = standardize(r);
  moveTo(Point{minX(s), minY(s)});
  addLineTo(Point{maxX(s), minY(s)});
  addLineTo(Point{maxX(s), maxY(s)});
  addLineTo(Point{minX(s), maxY(s)});
  close();
}

void Path::addRoundedRect(const Rect& r, double radius) {
  if (graphics::isNull(r) || graphics::isEmpty(r)) return;
  const Rect s = standardize(r);
  // A non-finite radius counts as 0. For a 100×40 rect, a radius of 30 is cut to 20.
  radius = std::clamp(std::isfinite(radius) ? radius : 0.0, 0.0,
                      std::min(s.size.width, s.size.height) / 2);
  if (radius == 0) {
    addRect(s);
    return;
  }
  const double x0 = minX(s), y0 = minY(s), x1 = maxX(s), y1 = maxY(s);
  constexpr double kHalfPi = std::numbers::pi / 2;
  // Each addArc below draws a line from the current point to its corner, which produces the four
  // straight edges. With y down, -π/2 to 0 is the top-right corner.
  moveTo(Point{x0 + radius, y0});
  addArc(Point{x1 - radius, y0 + radius}, radius, -kHalfPi, 0, true);
  addArc(Point{x1 - radius, y1 - radius}, radius, 0, kHalfPi, true);
  addArc(Point{x0 + radius, y1 - radius}, radius, kHalfPi, std::numbers::pi, true);
  addArc(Point{x0 + radius, y0 + radius}, radius, std::numbers::pi, 3 * kHalfPi, true);
  close();
}

void Path::addEllipse(const Rect& r) {
  if (graphics::isNull(r) || graphics::isEmpty(r)) return;
  const Rect s = standardize(r);
  const double cx = midX(s), cy = midY(s), rx = s.size.width / 2, ry = s.size.height / 2;
  // The ellipse is four quarter-ellipse cubics. It starts at the rightmost point and goes first
  // towards +y.
  const double kx = rx * kKappa, ky = ry * kKappa;
  moveTo(Point{cx + rx, cy});
  addCurveTo(Point{cx + rx, cy + ky}, Point{cx + kx, cy + ry}, Point{cx, cy + ry});
  addCurveTo(Point{cx - kx, cy + ry}, Point{cx - rx, cy + ky}, Point{cx - rx, cy});
  addCurveTo(Point{cx - rx, cy - ky}, Point{cx - kx, cy - ry}, Point{cx, cy - ry});
  addCurveTo(Point{cx + kx, cy - ry}, Point{cx + rx, cy - ky}, Point{cx + rx, cy});
  close();
}

void Path::addPath(const Path& other, const AffineTransform& t) {
  // Replaying through the public add methods drops any point the transform makes non-finite and
  // rebuilds current_ and subpathStart_.
  for (const Element& e : other.elements_) {
    switch (e.type) {
      case ElementType::MoveTo: moveTo(apply(t, e.points[0])); break;
      case ElementType::LineTo: addLineTo(apply(t, e.points[0])); break;
      case ElementType::QuadCurveTo:
        addQuadCurveTo(apply(t, e.points[0]), apply(t, e.points[1]));
        break;
      case ElementType::CurveTo:
        addCurveTo(apply(t, e.points[0]), apply(t, e.points[1]), apply(t, e.points[2]));
        break;
      case ElementType::Close: close(); break;
    }
  }
}

void Path::close() {
  // Close keeps hasCurrent_ true, so the next line starts from the subpath's start.
  if (!hasCurrent_) return;
  elements_.push_back(Element{ElementType::Close, {}});
  current_ = subpathStart_;
}

Rect Path::boundingBox() const {
  if (elements_.empty()) return nullRect();
  cairo_t* cr = detail::makeScratchContext();
  detail::appendPath(cr, *this);
  double x0, y0, x1, y1;
  cairo_path_extents(cr, &x0, &y0, &x1, &y1);
  cairo_destroy(cr);
  // An all-zero result is taken as cairo's report of an empty path. The fallback box then includes
  // curve control points.
  if (x0 == 0 && y0 == 0 && x1 == 0 && y1 == 0) {
    // Cairo reports degenerate paths as empty; fall back to the points.
    bool any = false;
    for (const Element& e : elements_) {
      // Counts the slots of points[] that the element uses.
      const int n = e.type == ElementType::Close ? 0
                    : e.type == ElementType::QuadCurveTo ? 2
                    : e.type == ElementType::CurveTo ? 3 : 1;
      for (int i = 0; i < n; ++i) {
        const Point p = e.points[i];
        if (!any) {
          x0 = x1 = p.x;
          y0 = y1 = p.y;
          any = true;
        }
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
      }
    }
  }
  return Rect{Point{x0, y0}, Size{x1 - x0, y1 - y0}};
}

bool Path::contains(Point p, FillRule rule) const {
  if (elements_.empty() || !finite(p)) return false;
  cairo_t* cr = detail::makeScratchContext();
  detail::appendPath(cr, *this);
  // NonZero maps to cairo's winding rule.
  cairo_set_fill_rule(cr, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                    : CAIRO_FILL_RULE_WINDING);
  const bool inside = cairo_in_fill(cr, p.x, p.y);
  cairo_destroy(cr);
  return inside;
}

Path Path::transformed(const AffineTransform& t) const {
  Path out;
  out.addPath(*this, t);
  return out;
}

Path Path::rect(const Rect& r) {
  Path p;
  p.addRect(r);
  return p;
}

Path Path::roundedRect(const Rect& r, double cornerRadius) {
  Path p;
  p.addRoundedRect(r, cornerRadius);
  return p;
}

Path Path::ellipse(const Rect& r) {
  Path p;
  p.addEllipse(r);
  return p;
}

namespace detail {

void appendPath(cairo_t* cr, const Path& path) {
  for (const Path::Element& e : path.elements()) {
    switch (e.type) {
      case Path::ElementType::MoveTo: cairo_move_to(cr, e.points[0].x, e.points[0].y); break;
      case Path::ElementType::LineTo: cairo_line_to(cr, e.points[0].x, e.points[0].y); break;
      case Path::ElementType::QuadCurveTo: {
        // Degree elevation: a quadratic is the cubic with controls 2/3 of
        // the way from each end towards the quadratic's control point.
        double x0, y0;
        // Cairo's current point is the quadratic's start. For example, start (0,0), control (3,3)
        // and end (6,0) give cubic controls (2,2) and (4,2).
        cairo_get_current_point(cr, &x0, &y0);
        const Point q = e.points[0], end = e.points[1];
        cairo_curve_to(cr, x0 + 2.0 / 3 * (q.x - x0), y0 + 2.0 / 3 * (q.y - y0),
                       end.x + 2.0 / 3 * (q.x - end.x), end.y + 2.0 / 3 * (q.y - end.y), end.x,
                       end.y);
        break;
      }
      case Path::ElementType::CurveTo:
        cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y,
                       e.points[2].x, e.points[2].y);
        break;
      case Path::ElementType::Close: cairo_close_path(cr); break;
    }
  }
}

cairo_t* makeScratchContext() {
  // The 1×1 surface exists only to host a context. The caller must cairo_destroy the returned
  // context.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(s);
  // The context holds its own reference to the surface, so dropping this one here does not free it
  // early.
  cairo_surface_destroy(s);
  return cr;
}

}  // namespace detail

bool operator==(const Path& a, const Path& b) {
  if (a.elements_.size() != b.elements_.size()) return false;
  for (std::size_t i = 0; i < a.elements_.size(); ++i) {
    const Path::Element& x = a.elements_[i];
    const Path::Element& y = b.elements_[i];
    if (x.type != y.type) return false;
    // All three slots are compared whatever the type, including slots the element does not use.
    for (int k = 0; k < 3; ++k) {
      if (!(x.points[k] == y.points[k])) return false;
    }
  }
  return true;
}

}  // namespace platform::graphics

// A vector path in points: subpaths of lines, curves and arcs.
// Value type (copies are independent); any thread.
#pragma once

#include <vector>

#include "platform/graphics/geometry.h"

namespace platform::graphics {

enum class FillRule { NonZero, EvenOdd };

class Path {
 public:
  enum class ElementType { MoveTo, LineTo, QuadCurveTo, CurveTo, Close };
  struct Element {
    ElementType type;
    Point points[3];  // MoveTo/LineTo: [0]; QuadCurveTo: control, end; CurveTo: c1, c2, end
  };

  Path() = default;

  void moveTo(Point p);
  // Drawing operations without a current point start a subpath at `p` first.
  void addLineTo(Point p);
  void addQuadCurveTo(Point control, Point end);
  void addCurveTo(Point control1, Point control2, Point end);
  // Arc of a circle; angles in radians from +x. `clockwise` is as seen on
  // screen (y down), i.e. with growing angles. A line joins the current
  // point to the arc's start when a subpath is open.
  void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
  // Closed subpaths; an empty or null rect adds nothing.
  void addRect(const Rect& r);
  // Corner radius is limited to half the shorter side.
  void addRoundedRect(const Rect& r, double cornerRadius);
  void addEllipse(const Rect& r);
  // Appends `other`, each point mapped through `t`.
  void addPath(const Path& other, const AffineTransform& t = kAffineIdentity);
  void close();

  bool isEmpty() const { return elements_.empty(); }
  // The same elements with the same points.
  friend bool operator==(const Path& a, const Path& b);
  bool hasCurrentPoint() const { return hasCurrent_; }
  Point currentPoint() const { return current_; }
  const std::vector<Element>& elements() const { return elements_; }

  // Smallest rect containing every point of the path (curves flattened);
  // nullRect() for an empty path.
  Rect boundingBox() const;
  // Whether `p` lies inside the filled area under `rule`.
  bool contains(Point p, FillRule rule = FillRule::NonZero) const;
  Path transformed(const AffineTransform& t) const;

  static Path rect(const Rect& r);
  static Path roundedRect(const Rect& r, double cornerRadius);
  static Path ellipse(const Rect& r);

 private:
  void ensureStarted(Point p);

  std::vector<Element> elements_;
  Point current_;
  Point subpathStart_;
  bool hasCurrent_ = false;
};

}  // namespace platform::graphics

/*
 * Draws a ShapeLayer's path into the layer's contents and exposes its fill, stroke and stroke
 * range through key-value access. The colour, width and stroke-range setters go through
 * setValueForKey, so they run the key's action and, by needsDisplayForKey, schedule a redraw; the
 * path, fill rule, cap, join and dash setters store the value and mark the contents stale.
 * setValueForKeyRaw is where key writes land, valueForKey supplies current values, and
 * initWithLayer copies all shape state into the presentation copies made by makeLayerOfSameClass.
 * drawInContext fills, then strokes either the whole path or the length-based piece cut by
 * subpath.
 */
#include "platform/ui/layers/shape_layer.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace g = platform::graphics;

namespace {

// The part of `path` between the fractions `start` and `end` of its length
// (curves flattened into short lines).
g::Path subpath(const g::Path& path, double start, double end) {
  // Each MoveTo starts a new polyline, and curves become 24 points each, so length is measured
  // along straight segments only.
  std::vector<std::vector<g::Point>> polylines;
  g::Point current, subpathStart;
  auto addPoint = [&](g::Point p) { polylines.back().push_back(p); };
  for (const auto& e : path.elements()) {
    switch (e.type) {
      case g::Path::ElementType::MoveTo:
        polylines.push_back({e.points[0]});
        current = subpathStart = e.points[0];
        break;
      case g::Path::ElementType::LineTo:
        // A LineTo with no MoveTo before it starts a polyline at current, which is then the
        // default-constructed point.
        if (polylines.empty()) polylines.push_back({current});
        addPoint(e.points[0]);
        current = e.points[0];
        break;
      case g::Path::ElementType::QuadCurveTo:
      case g::Path::ElementType::CurveTo: {
        if (polylines.empty()) polylines.push_back({current});
        const bool quad = e.type == g::Path::ElementType::QuadCurveTo;
        const g::Point p0 = current;
        const g::Point c1 = e.points[0];
        // The quadratic formula below never reads c2.
        const g::Point c2 = quad ? e.points[0] : e.points[1];
        const g::Point p3 = quad ? e.points[1] : e.points[2];
        // The loop starts at 1 because the curve's start point p0 is already the polyline's last
        // point.
        for (int i = 1; i <= 24; ++i) {
          const double t = i / 24.0, u = 1 - t;
          g::Point p;
          if (quad) {
            p = {u * u * p0.x + 2 * u * t * c1.x + t * t * p3.x, u * u * p0.y + 2 * u * t * c1.y + t * t * p3.y};
          } else {
            p = {u * u * u * p0.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * p3.x,
                 u * u * u * p0.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * p3.y};
          }
          addPoint(p);
        }
        current = p3;
        break;
      }
      case g::Path::ElementType::Close:
        // Close adds a segment back to the subpath's first point, so the closing edge counts
        // toward the length and can be stroked.
        if (!polylines.empty()) addPoint(subpathStart);
        current = subpathStart;
        break;
    }
  }
  // Only segments within a polyline add length; the jump of a MoveTo adds nothing.
  double total = 0;
  for (const auto& line : polylines) {
    for (std::size_t i = 1; i < line.size(); ++i) total += std::hypot(line[i].x - line[i - 1].x, line[i].y - line[i - 1].y);
  }
  g::Path out;
  // An empty or zero-length path gives an empty path, so the stroke draws nothing.
  if (total <= 0) return out;
  // Example: total 200, start 0.25, end 0.75 give from 50 and to 150.
  const double from = start * total, to = end * total;
  double walked = 0;
  for (const auto& line : polylines) {
    bool open = false;
    for (std::size_t i = 1; i < line.size(); ++i) {
      const g::Point a = line[i - 1], b = line[i];
      const double len = std::hypot(b.x - a.x, b.y - a.y);
      const double s = walked, e = walked + len;
      walked = e;
      // walked has already advanced, so skipped segments still count; zero-length segments are
      // skipped before len divides below.
      if (e < from || s > to || len == 0) continue;
      // Example: s 40, len 20, from 50 give t0 0.5, so the piece begins at the segment's midpoint.
      const double t0 = std::max(0.0, (from - s) / len), t1 = std::min(1.0, (to - s) / len);
      const g::Point p0{a.x + (b.x - a.x) * t0, a.y + (b.y - a.y) * t0};
      const g::Point p1{a.x + (b.x - a.x) * t1, a.y + (b.y - a.y) * t1};
      // Kept segments of one polyline join into a single subpath that opens at the first kept
      // point.
      if (!open) {
        out.moveTo(p0);
        open = true;
      }
      out.addLineTo(p1);
    }
  }
  return out;
}

}  // namespace

void ShapeLayer::setPath(std::optional<g::Path> path) {
  path_ = std::move(path);
  setNeedsDisplay();
}

void ShapeLayer::setFillColor(const g::Color& c) { setValueForKey("fillColor", c); }
void ShapeLayer::setFillRule(g::FillRule rule) {
  fillRule_ = rule;
  setNeedsDisplay();
}
void ShapeLayer::setStrokeColor(const g::Color& c) { setValueForKey("strokeColor", c); }
void ShapeLayer::setLineWidth(double w) { setValueForKey("lineWidth", w); }
void ShapeLayer::setLineCap(g::LineCap cap) {
  lineCap_ = cap;
  setNeedsDisplay();
}
void ShapeLayer::setLineJoin(g::LineJoin join) {
  lineJoin_ = join;
  setNeedsDisplay();
}
void ShapeLayer::setLineDashPattern(std::vector<double> pattern) {
  lineDash_ = std::move(pattern);
  setNeedsDisplay();
}
void ShapeLayer::setStrokeStart(double v) { setValueForKey("strokeStart", v); }
void ShapeLayer::setStrokeEnd(double v) { setValueForKey("strokeEnd", v); }

// The shape is drawn into the contents image, so each change of these keys, animated frames
// included, needs display() to run again.
bool ShapeLayer::needsDisplayForKey(const std::string& key) const {
  return key == "path" || key == "strokeStart" || key == "strokeEnd" || key == "lineWidth" || key == "fillColor" ||
         key == "strokeColor" || Layer::needsDisplayForKey(key);
}

AnimatableValue ShapeLayer::valueForKey(const std::string& key) const {
  if (key == "path") return path_ ? AnimatableValue(*path_) : AnimatableValue();
  if (key == "fillColor") return fillColor_;
  if (key == "strokeColor") return strokeColor_;
  if (key == "lineWidth") return lineWidth_;
  if (key == "strokeStart") return strokeStart_;
  if (key == "strokeEnd") return strokeEnd_;
  return Layer::valueForKey(key);
}

bool ShapeLayer::setValueForKeyRaw(const std::string& key, const AnimatableValue& v) {
  // A value of another type leaves the field unchanged, yet true still claims the key so the base
  // never stores it as a custom property.
  auto readDouble = [&](double& field) {
    if (const double* d = std::get_if<double>(&v)) field = *d;
    return true;
  };
  auto readColor = [&](g::Color& field) {
    if (const g::Color* c = std::get_if<g::Color>(&v)) field = *c;
    return true;
  };
  if (key == "path") {
    if (const g::Path* path = std::get_if<g::Path>(&v)) {
      path_ = *path;
    } else if (isEmptyValue(v)) {
      path_.reset();
    }
    return true;
  }
  if (key == "fillColor") return readColor(fillColor_);
  if (key == "strokeColor") return readColor(strokeColor_);
  if (key == "lineWidth") return readDouble(lineWidth_);
  if (key == "strokeStart") return readDouble(strokeStart_);
  if (key == "strokeEnd") return readDouble(strokeEnd_);
  return Layer::setValueForKeyRaw(key, v);
}

void ShapeLayer::drawInContext(g::Context& context) {
  if (!path_ || path_->isEmpty()) return;
  context.saveGState();
  if (fillColor_.alpha > 0) {
    context.setFillColor(fillColor_);
    context.fillPath(*path_, fillRule_);
  }
  // A full range strokes the original path, keeping its curves; any narrower range strokes the
  // flattened piece from subpath.
  const double start = std::clamp(strokeStart_, 0.0, 1.0), end = std::clamp(strokeEnd_, 0.0, 1.0);
  if (strokeColor_.alpha > 0 && lineWidth_ > 0 && end > start) {
    context.setStrokeColor(strokeColor_);
    context.setLineWidth(lineWidth_);
    context.setLineCap(lineCap_);
    context.setLineJoin(lineJoin_);
    context.setLineDash(0, lineDash_);
    if (start <= 0 && end >= 1) context.strokePath(*path_);
    else context.strokePath(subpath(*path_, start, end));
  }
  context.restoreGState();
}

std::shared_ptr<Layer> ShapeLayer::makeLayerOfSameClass() const { return Layer::create<ShapeLayer>(); }

void ShapeLayer::initWithLayer(const Layer& other) {
  Layer::initWithLayer(other);
  // A layer of another class gets only the base values copied.
  if (const auto* o = dynamic_cast<const ShapeLayer*>(&other)) {
    path_ = o->path_;
    fillColor_ = o->fillColor_;
    fillRule_ = o->fillRule_;
    strokeColor_ = o->strokeColor_;
    lineWidth_ = o->lineWidth_;
    lineCap_ = o->lineCap_;
    lineJoin_ = o->lineJoin_;
    lineDash_ = o->lineDash_;
    strokeStart_ = o->strokeStart_;
    strokeEnd_ = o->strokeEnd_;
  }
}

}  // namespace platform::ui

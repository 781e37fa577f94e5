/*
 * Implements the shared fill-and-stroke drawing for path renderers and path overlay views. The
 * canvas calls drawPathInContext on a tile thread. It applies the fill and stroke styles and
 * fetches the path, which the subclass's createPath builds on first use by calling setPath. Then
 * fillPath and strokePath run, and the shape subclasses override them. Setting or invalidating the
 * path asks the canvas to redraw the overlay's bounding rect.
 */
#include "map/overlays/dz_overlay_path_drawing.h"

#include "map/overlays/dz_overlay_renderer.h"
#include "map/overlays/dz_overlay_view.h"

namespace courier::map {

namespace g = platform::graphics;

// Colours and the dash pattern are copied out under the lock, so a tile thread never reads one
// mid-write.
template <class Base>
g::Color DZOverlayPathDrawing<Base>::fillColor() const {
  std::lock_guard lock(mutex_);
  return fillColor_;
}
template <class Base>
void DZOverlayPathDrawing<Base>::setFillColor(g::Color color) {
  std::lock_guard lock(mutex_);
  fillColor_ = color;
}
template <class Base>
g::Color DZOverlayPathDrawing<Base>::strokeColor() const {
  std::lock_guard lock(mutex_);
  return strokeColor_;
}
template <class Base>
void DZOverlayPathDrawing<Base>::setStrokeColor(g::Color color) {
  std::lock_guard lock(mutex_);
  strokeColor_ = color;
}
template <class Base>
std::optional<std::vector<double>> DZOverlayPathDrawing<Base>::lineDashPattern() const {
  std::lock_guard lock(mutex_);
  return lineDashPattern_;
}
template <class Base>
void DZOverlayPathDrawing<Base>::setLineDashPattern(std::optional<std::vector<double>> pattern) {
  std::lock_guard lock(mutex_);
  lineDashPattern_ = std::move(pattern);
}

template <class Base>
std::shared_ptr<const g::Path> DZOverlayPathDrawing<Base>::path() {
  {
    std::lock_guard lock(mutex_);
    if (path_) return path_;
  }
  // createPath is called without the lock because it ends in setPath, which takes the same
  // non-recursive mutex. Two threads may both build the path, and the last setPath stands.
  createPath();
  std::lock_guard lock(mutex_);
  return path_;
}

template <class Base>
void DZOverlayPathDrawing<Base>::setPath(std::optional<g::Path> path) {
  {
    // A tile drawing with the old path holds its own reference to it.
    std::lock_guard lock(mutex_);
    // An empty optional clears the path, so the next path() call runs createPath again.
    path_ = path ? std::make_shared<const g::Path>(std::move(*path)) : nullptr;
  }
  this->setNeedsDisplay();
}

template <class Base>
void DZOverlayPathDrawing<Base>::invalidatePath() {
  {
    // A tile drawing with the old path holds its own reference to it.
    std::lock_guard lock(mutex_);
    path_.reset();
  }
  this->setNeedsDisplay();
}

template <class Base>
void DZOverlayPathDrawing<Base>::applyStrokePropertiesToContext(g::Context& context, double zoomScale) {
  context.setStrokeColor(strokeColor());
  // Widths in screen points are divided by the zoom scale; for example, width 2 at zoomScale 0.25
  // becomes 8 drawing units.
  context.setLineWidth(lineWidth_ / zoomScale);
  context.setLineJoin(lineJoin_);
  context.setLineCap(lineCap_);
  // The miter limit is a ratio of lengths, not a length.
  context.setMiterLimit(miterLimit_);
  const auto pattern = lineDashPattern();
  // A missing or empty pattern leaves the context's dash as it was.
  if (pattern && !pattern->empty()) {
    std::vector<double> lengths;
    lengths.reserve(pattern->size());
    // Each length passes through float first, so it carries only float precision.
    for (double length : *pattern) lengths.push_back(double(float(length)) / zoomScale);
    context.setLineDash(lineDashPhase_, lengths);
  }
}

template <class Base>
void DZOverlayPathDrawing<Base>::applyFillPropertiesToContext(g::Context& context, double) {
  context.setFillColor(fillColor());
}

template <class Base>
void DZOverlayPathDrawing<Base>::fillPath(const g::Path& path, g::Context& context) {
  context.fillPath(path, g::FillRule::NonZero);
}

template <class Base>
void DZOverlayPathDrawing<Base>::strokePath(const g::Path& path, g::Context& context) {
  context.strokePath(path);
}

template <class Base>
void DZOverlayPathDrawing<Base>::drawPathInContext(g::Context& context, double zoomScale) {
  applyFillPropertiesToContext(context, zoomScale);
  applyStrokePropertiesToContext(context, zoomScale);
  const std::shared_ptr<const g::Path> shape = path();
  // With no path, even after createPath, nothing is drawn.
  if (!shape) return;
  fillPath(*shape, context);
  strokePath(*shape, context);
}

template <class Base>
void DZOverlayPathDrawing<Base>::addRing(g::Path& path, const std::vector<DZMapPoint>& points, bool close) const {
  // An empty list adds nothing; a single point adds only a move.
  if (points.empty()) return;
  path.moveTo(this->pointForMapPoint(points[0]));
  for (std::size_t i = 1; i < points.size(); ++i) path.addLineTo(this->pointForMapPoint(points[i]));
  if (close) path.close();
}

template <class Base>
void DZOverlayPathDrawing<Base>::createCirclePath(const DZCircle* circle) {
  // The ellipse fills the bounding rect in the drawable's points. Their origin is the rect's own
  // origin, so the rect starts at 0, 0.
  if (circle) setPath(g::Path::ellipse(this->rectForMapRect(circle->boundingMapRect())));
}

template <class Base>
void DZOverlayPathDrawing<Base>::createPolylinePath(const DZPolyline* polyline) {
  if (!polyline) return;
  g::Path path;
  addRing(path, polyline->points(), false);
  setPath(std::move(path));
}

template <class Base>
void DZOverlayPathDrawing<Base>::createPolygonPath(const DZPolygon* polygon) {
  if (!polygon) return;
  g::Path path;
  addRing(path, polygon->points(), true);
  // Null interiors are skipped; each ring is added as a separate closed subpath.
  for (const auto& interior : polygon->interiorPolygons()) {
    if (!interior) continue;
    g::Path ring;
    addRing(ring, interior->points(), true);
    path.addPath(ring);
  }
  setPath(std::move(path));
}

template <class Base>
void DZOverlayPathDrawing<Base>::fillAndStrokeEvenOdd(const g::Path& path, g::Context& context) {
  context.fillPath(path, g::FillRule::EvenOdd);
  context.strokePath(path);
}

// The template members are defined in this file, so only these two bases can be used.
template class DZOverlayPathDrawing<DZOverlayRenderer>;
template class DZOverlayPathDrawing<DZOverlayView>;

void DZDrawGroundOverlayIcon(const DZGroundOverlay& overlay, const g::Rect& rect, g::Context& context) {
  // The context is made current for drawImage and its state is saved; both are undone afterwards.
  g::pushCurrentContext(&context);
  context.saveGState();
  context.setBlendMode(g::BlendMode::Normal);
  // The canvas has applied the overlay's alpha already; applying it again
  // would show the icon at alpha squared.
  context.drawImage(overlay.icon(), rect);
  context.restoreGState();
  g::popCurrentContext();
}

}  // namespace courier::map

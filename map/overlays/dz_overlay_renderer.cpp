/*
 * Draws map overlays as paths or images in points relative to the overlay's bounding-rect origin,
 * and converts between those points and map points. Redraw requests go to render_ when one is
 * attached. Path renderers build their path lazily through createPath and cache it under mutex_,
 * together with the colours and dash pattern that tile threads read. drawPathInContext applies the
 * fill and stroke properties, fetches the cached path, then fills and strokes it. Circle, polyline
 * and polygon renderers differ only in how createPath builds the shape, and polygons also in their
 * fill rule; ground overlays draw their icon image instead.
 */
#include "map/overlays/dz_overlay_renderer.h"

namespace courier::map {

namespace g = platform::graphics;

// Translates only: with a bounding origin of (1000, 2000), the map point (1010, 2030) becomes (10,
// 30). Without an overlay, the origin of a default DZMapRect is used.
g::Point DZOverlayRenderer::pointForMapPoint(DZMapPoint point) const {
  const DZMapRect b = overlay_ ? overlay_->boundingMapRect() : DZMapRect{};
  return g::Point{point.x - b.origin.x, point.y - b.origin.y};
}

// Inverse of pointForMapPoint: it adds the same bounding origin back, so (10, 30) returns to
// (1010, 2030).
DZMapPoint DZOverlayRenderer::mapPointForPoint(g::Point point) const {
  const DZMapRect b = overlay_ ? overlay_->boundingMapRect() : DZMapRect{};
  return DZMapPoint{point.x + b.origin.x, point.y + b.origin.y};
}

g::Rect DZOverlayRenderer::rectForMapRect(const DZMapRect& rect) const {
  // Only the origin moves; the size passes through unchanged because the conversion is a pure
  // translation.
  return g::Rect{pointForMapPoint(rect.origin), g::Size{rect.size.width, rect.size.height}};
}

DZMapRect DZOverlayRenderer::mapRectForRect(const g::Rect& rect) const {
  return DZMapRect{mapPointForPoint(rect.origin), DZMapSize{rect.size.width, rect.size.height}};
}

void DZOverlayRenderer::setNeedsDisplay() {
  // Asks for a redraw of the overlay's whole bounding rect; it does nothing when no overlay is
  // set.
  if (overlay_) setNeedsDisplayInMapRect(overlay_->boundingMapRect());
}

void DZOverlayRenderer::setNeedsDisplayInMapRect(const DZMapRect& rect) {
  // Without an attached render_ target, the request is dropped.
  if (render_) render_->setNeedsDisplayInMapRect(rect);
}

void DZOverlayRenderer::setNeedsDisplayInMapRect(const DZMapRect& rect, double zoomScale) {
  if (render_) render_->setNeedsDisplayInMapRect(rect, zoomScale);
}

void DZOverlayRenderer::setAlpha(double alpha) {
  // The canvas applies alpha to the context, so the overlay must be redrawn for the new value to
  // show.
  alpha_ = alpha;
  setNeedsDisplay();
}

g::Color DZOverlayPathRenderer::fillColor() const {
  // The colours and the dash pattern are set on the main thread and read on tile threads, so every
  // access goes through mutex_.
  std::lock_guard lock(mutex_);
  return fillColor_;
}
void DZOverlayPathRenderer::setFillColor(g::Color color) {
  std::lock_guard lock(mutex_);
  fillColor_ = color;
}
g::Color DZOverlayPathRenderer::strokeColor() const {
  std::lock_guard lock(mutex_);
  return strokeColor_;
}
void DZOverlayPathRenderer::setStrokeColor(g::Color color) {
  std::lock_guard lock(mutex_);
  strokeColor_ = color;
}
// Returns a copy made under the lock, so the caller can iterate it after the lock is released.
std::optional<std::vector<double>> DZOverlayPathRenderer::lineDashPattern() const {
  std::lock_guard lock(mutex_);
  return lineDashPattern_;
}
void DZOverlayPathRenderer::setLineDashPattern(std::optional<std::vector<double>> pattern) {
  std::lock_guard lock(mutex_);
  lineDashPattern_ = std::move(pattern);
}

// The lock is released before createPath because createPath ends in setPath, which locks the same
// non-recursive mutex. The result is null when createPath had no overlay to build from.
std::shared_ptr<const g::Path> DZOverlayPathRenderer::path() {
  {
    std::lock_guard lock(mutex_);
    if (path_) return path_;
  }
  createPath();
  std::lock_guard lock(mutex_);
  return path_;
}

// An empty optional leaves the cache cleared, so the next path() call rebuilds the path through
// createPath.
void DZOverlayPathRenderer::setPath(std::optional<g::Path> path) {
  invalidatePath();
  {
    std::lock_guard lock(mutex_);
    if (path) path_ = std::make_shared<const g::Path>(std::move(*path));
  }
  setNeedsDisplay();
}

void DZOverlayPathRenderer::invalidatePath() {
  {
    // A tile drawing with the old path holds its own reference to it.
    std::lock_guard lock(mutex_);
    path_.reset();
  }
  // The redraw request comes after the reset, so tiles redrawn from it find no cached path and
  // build a new one.
  setNeedsDisplay();
}

void DZOverlayPathRenderer::applyStrokePropertiesToContext(g::Context& context, double zoomScale) {
  context.setStrokeColor(strokeColor());
  // Widths are given in screen points and zoomScale is screen points per map point, so a width of
  // 2 at zoomScale 0.25 becomes 8 map points.
  context.setLineWidth(lineWidth_ / zoomScale);
  context.setLineJoin(lineJoin_);
  context.setLineCap(lineCap_);
  // Mended: the miter limit is a ratio of lengths, not a length.
  context.setMiterLimit(miterLimit_);
  const auto pattern = lineDashPattern();
  // A missing or empty pattern leaves the context's dash setting unchanged. Otherwise each length
  // is scaled like the line width, so 4 at zoomScale 0.5 becomes 8.
  if (pattern && !pattern->empty()) {
    std::vector<double> lengths;
    lengths.reserve(pattern->size());
    for (double length : *pattern) lengths.push_back(double(float(length)) / zoomScale);
    context.setLineDash(lineDashPhase_, lengths);
  }
}

void DZOverlayPathRenderer::applyFillPropertiesToContext(g::Context& context, double) {
  context.setFillColor(fillColor());
}

void DZOverlayPathRenderer::fillPath(const g::Path& path, g::Context& context) {
  context.fillPath(path, g::FillRule::NonZero);
}

void DZOverlayPathRenderer::strokePath(const g::Path& path, g::Context& context) { context.strokePath(path); }

void DZOverlayPathRenderer::drawPathInContext(g::Context& context, double zoomScale) {
  applyFillPropertiesToContext(context, zoomScale);
  applyStrokePropertiesToContext(context, zoomScale);
  const std::shared_ptr<const g::Path> shape = path();
  // The properties are already applied at this point; without a path, nothing is drawn.
  if (!shape) return;
  fillPath(*shape, context);
  strokePath(*shape, context);
}

void DZCircleRenderer::createPath() {
  auto c = circle();
  if (!c) return;
  // The ellipse is inscribed in the circle's bounding map rect, converted to renderer points.
  setPath(g::Path::ellipse(rectForMapRect(c->boundingMapRect())));
}

namespace {
// An empty point list adds nothing, and a single point only starts a subpath. Closing joins the
// last point back to the first.
void addRing(g::Path& path, const DZOverlayRenderer& renderer, const std::vector<DZMapPoint>& points, bool close) {
  if (points.empty()) return;
  path.moveTo(renderer.pointForMapPoint(points[0]));
  for (std::size_t i = 1; i < points.size(); ++i) path.addLineTo(renderer.pointForMapPoint(points[i]));
  if (close) path.close();
}
}  // namespace

void DZPolylineRenderer::createPath() {
  auto line = polyline();
  if (!line) return;
  g::Path path;
  addRing(path, *this, line->points(), false);
  setPath(std::move(path));
}

void DZPolygonRenderer::createPath() {
  auto shape = polygon();
  if (!shape) return;
  g::Path path;
  addRing(path, *this, shape->points(), true);
  // Each interior ring becomes its own subpath of the outer path; null entries are skipped.
  for (const auto& interior : shape->interiorPolygons()) {
    if (!interior) continue;
    g::Path ring;
    addRing(ring, *this, interior->points(), true);
    path.addPath(ring);
  }
  setPath(std::move(path));
}

void DZPolygonRenderer::fillPath(const g::Path& path, g::Context& context) {
  // With even-odd filling, a point inside an interior ring crosses two ring boundaries and stays
  // unfilled, so interior rings become holes.
  context.fillPath(path, g::FillRule::EvenOdd);
  context.strokePath(path);
}

// The requested map rect and zoom scale are ignored: the whole icon is stretched over the
// overlay's bounding rect on every call.
void DZGroundOverlayRenderer::drawMapRect(const DZMapRect&, double, g::Context& context) {
  auto ground = groundOverlay();
  if (!ground) return;
  const g::Rect r = rectForMapRect(ground->boundingMapRect());
  // Making this context current lets image drawing that targets the current context land here.
  // Saving the state keeps the Normal blend mode from leaking into later drawing.
  g::pushCurrentContext(&context);
  context.saveGState();
  context.setBlendMode(g::BlendMode::Normal);
  // The canvas has applied the overlay's alpha already; applying it again
  // would show the icon at alpha squared.
  context.drawImage(ground->icon(), r);
  context.restoreGState();
  g::popCurrentContext();
}

}  // namespace courier::map

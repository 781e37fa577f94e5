#pragma once

// Drawables: what the overlay canvas draws, one per overlay. A renderer
// draws in map points relative to its overlay's bounding-rect origin, with
// the overlay's alpha already applied to the context; lengths given in
// screen points (line widths, dashes) are divided by the zoom scale
// (screen points per map point).
//
// Threads: created and attached on the main thread; the drawing calls
// (canDrawMapRect, path, the apply and fill/stroke calls, drawMapRect) come
// from the canvas's tile threads. Colours and the dash pattern are read
// and written under a lock; the path is shared, so a tile drawing with it
// keeps it alive while the main thread replaces it.

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "map/overlays/dz_overlay.h"
#include "platform/graphics/color.h"
#include "platform/graphics/context.h"
#include "platform/graphics/path.h"

namespace courier::map {

// The canvas as its drawables see it. Held without ownership.
class DZOverlayRenderTarget {
 public:
  virtual ~DZOverlayRenderTarget() = default;
  virtual void setNeedsDisplayInMapRect(const DZMapRect& rect) = 0;
  virtual void setNeedsDisplayInMapRect(const DZMapRect& rect, double zoomScale) = 0;
  virtual double contentScaleFactor() const { return 1; }
};

class DZOverlayDrawable {
 public:
  virtual ~DZOverlayDrawable() = default;
  // Whether the drawable paints itself through drawMapRect (else the canvas
  // fills and strokes its path).
  virtual bool respondsToDrawMapRect() const = 0;
  virtual bool canDrawMapRect(const DZMapRect& rect, double zoomScale) = 0;
  virtual void drawMapRect(const DZMapRect& rect, double zoomScale, platform::graphics::Context& context) = 0;
  virtual void setNeedsDisplay() = 0;
  virtual void setNeedsDisplayInMapRect(const DZMapRect& rect) = 0;
  virtual void setNeedsDisplayInMapRect(const DZMapRect& rect, double zoomScale) = 0;
  virtual DZOverlayRenderTarget* render() const = 0;
  virtual void setRender(DZOverlayRenderTarget* render) = 0;
  virtual double alpha() const = 0;
  virtual std::shared_ptr<DZOverlay> overlay() const = 0;
  // Path drawables: the fill-and-stroke sequence the canvas runs.
  virtual void drawPathInContext(platform::graphics::Context& /*context*/, double /*zoomScale*/) {}
};

class DZOverlayRenderer : public DZOverlayDrawable {
 public:
  explicit DZOverlayRenderer(std::shared_ptr<DZOverlay> overlay) : overlay_(std::move(overlay)) {}

  platform::graphics::Point pointForMapPoint(DZMapPoint point) const;
  DZMapPoint mapPointForPoint(platform::graphics::Point point) const;
  platform::graphics::Rect rectForMapRect(const DZMapRect& rect) const;
  DZMapRect mapRectForRect(const platform::graphics::Rect& rect) const;
  double contentScaleFactor() const { return render_ ? render_->contentScaleFactor() : 1; }

  bool respondsToDrawMapRect() const override { return false; }
  bool canDrawMapRect(const DZMapRect&, double) override { return true; }
  void drawMapRect(const DZMapRect&, double, platform::graphics::Context&) override {}
  void setNeedsDisplay() override;
  void setNeedsDisplayInMapRect(const DZMapRect& rect) override;
  void setNeedsDisplayInMapRect(const DZMapRect& rect, double zoomScale) override;
  DZOverlayRenderTarget* render() const override { return render_; }
  void setRender(DZOverlayRenderTarget* render) override { render_ = render; }
  double alpha() const override { return alpha_; }
  void setAlpha(double alpha);
  std::shared_ptr<DZOverlay> overlay() const override { return overlay_; }

 private:
  DZOverlayRenderTarget* render_ = nullptr;
  std::shared_ptr<DZOverlay> overlay_;
  double alpha_ = 1.0;
};

class DZOverlayPathRenderer : public DZOverlayRenderer {
 public:
  using DZOverlayRenderer::DZOverlayRenderer;

  platform::graphics::Color fillColor() const;
  void setFillColor(platform::graphics::Color color);
  platform::graphics::Color strokeColor() const;
  void setStrokeColor(platform::graphics::Color color);
  std::optional<std::vector<double>> lineDashPattern() const;
  void setLineDashPattern(std::optional<std::vector<double>> pattern);
  double lineWidth() const { return lineWidth_; }
  void setLineWidth(double width) { lineWidth_ = width; }
  double miterLimit() const { return miterLimit_; }
  void setMiterLimit(double limit) { miterLimit_ = limit; }
  double lineDashPhase() const { return lineDashPhase_; }
  void setLineDashPhase(double phase) { lineDashPhase_ = phase; }
  platform::graphics::LineJoin lineJoin() const { return lineJoin_; }
  void setLineJoin(platform::graphics::LineJoin join) { lineJoin_ = join; }
  platform::graphics::LineCap lineCap() const { return lineCap_; }
  void setLineCap(platform::graphics::LineCap cap) { lineCap_ = cap; }

  // Made by createPath on first use; null when there is none.
  std::shared_ptr<const platform::graphics::Path> path();
  void setPath(std::optional<platform::graphics::Path> path);
  void invalidatePath();
  virtual void createPath() {}

  void applyStrokePropertiesToContext(platform::graphics::Context& context, double zoomScale);
  virtual void applyFillPropertiesToContext(platform::graphics::Context& context, double zoomScale);
  virtual void fillPath(const platform::graphics::Path& path, platform::graphics::Context& context);
  virtual void strokePath(const platform::graphics::Path& path, platform::graphics::Context& context);
  void drawPathInContext(platform::graphics::Context& context, double zoomScale) override;

 private:
  mutable std::mutex mutex_;
  platform::graphics::Color fillColor_{0, 1, 0, 0.6};
  platform::graphics::Color strokeColor_{1, 0, 0, 0.6};
  std::optional<std::vector<double>> lineDashPattern_;
  std::shared_ptr<const platform::graphics::Path> path_;
  double lineWidth_ = 0;
  double miterLimit_ = 10;
  double lineDashPhase_ = 0;
  platform::graphics::LineJoin lineJoin_ = platform::graphics::LineJoin::Round;
  platform::graphics::LineCap lineCap_ = platform::graphics::LineCap::Round;
};

class DZCircleRenderer : public DZOverlayPathRenderer {
 public:
  explicit DZCircleRenderer(std::shared_ptr<DZCircle> circle) : DZOverlayPathRenderer(std::move(circle)) {}
  std::shared_ptr<DZCircle> circle() const { return std::static_pointer_cast<DZCircle>(overlay()); }
  void createPath() override;
};

// Only stroked: filling does nothing.
class DZPolylineRenderer : public DZOverlayPathRenderer {
 public:
  explicit DZPolylineRenderer(std::shared_ptr<DZPolyline> polyline) : DZOverlayPathRenderer(std::move(polyline)) {}
  std::shared_ptr<DZPolyline> polyline() const { return std::static_pointer_cast<DZPolyline>(overlay()); }
  void createPath() override;
  void applyFillPropertiesToContext(platform::graphics::Context&, double) override {}
  void fillPath(const platform::graphics::Path&, platform::graphics::Context&) override {}
};

// Filled even-odd (interior polygons are holes) and stroked in one pass.
class DZPolygonRenderer : public DZOverlayPathRenderer {
 public:
  explicit DZPolygonRenderer(std::shared_ptr<DZPolygon> polygon) : DZOverlayPathRenderer(std::move(polygon)) {}
  std::shared_ptr<DZPolygon> polygon() const { return std::static_pointer_cast<DZPolygon>(overlay()); }
  void createPath() override;
  void fillPath(const platform::graphics::Path& path, platform::graphics::Context& context) override;
  void strokePath(const platform::graphics::Path&, platform::graphics::Context&) override {}
};

class DZGroundOverlayRenderer : public DZOverlayRenderer {
 public:
  explicit DZGroundOverlayRenderer(std::shared_ptr<DZGroundOverlay> overlay) : DZOverlayRenderer(std::move(overlay)) {}
  std::shared_ptr<DZGroundOverlay> groundOverlay() const {
    return std::static_pointer_cast<DZGroundOverlay>(overlay());
  }
  bool respondsToDrawMapRect() const override { return true; }
  // The whole icon over the bounding rect, at the renderer's alpha.
  void drawMapRect(const DZMapRect& rect, double zoomScale, platform::graphics::Context& context) override;
};

}  // namespace courier::map

#pragma once

// Stroked-and-filled path drawing, shared by the path renderers and the path
// overlay views: style (colours, width, join, cap, miter limit, dash), the
// path made lazily by createPath, and the steps the canvas runs to fill and
// stroke it. Lengths in screen points are divided by the zoom scale; the
// miter limit is a ratio and is not.
//
// Threads: styles are set on the main thread; the canvas's tile threads
// read them, ask for the path and draw. Colours, the dash pattern and the
// path are guarded by a lock, the other style values are atomic; a tile
// drawing with a path holds its own reference, so replacing the path never
// frees one in use.
//
// Instantiated for DZOverlayRenderer and DZOverlayView only.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "map/overlays/dz_overlay.h"
#include "platform/graphics/color.h"
#include "platform/graphics/context.h"
#include "platform/graphics/path.h"

namespace courier::map {

template <class Base>
class DZOverlayPathDrawing : public Base {
 public:
  using Base::Base;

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

 protected:
  // The shapes' createPath: each point through pointForMapPoint.
  void createCirclePath(const DZCircle* circle);
  void createPolylinePath(const DZPolyline* polyline);
  // The outer ring and every interior ring, each closed.
  void createPolygonPath(const DZPolygon* polygon);
  // Even-odd fill (interior rings are holes) and stroke in one pass.
  static void fillAndStrokeEvenOdd(const platform::graphics::Path& path, platform::graphics::Context& context);

 private:
  void addRing(platform::graphics::Path& path, const std::vector<DZMapPoint>& points, bool close) const;

  mutable std::mutex mutex_;
  platform::graphics::Color fillColor_{0, 1, 0, 0.6};
  platform::graphics::Color strokeColor_{1, 0, 0, 0.6};
  std::optional<std::vector<double>> lineDashPattern_;
  std::shared_ptr<const platform::graphics::Path> path_;
  std::atomic<double> lineWidth_ = 0;
  std::atomic<double> miterLimit_ = 10;
  std::atomic<double> lineDashPhase_ = 0;
  std::atomic<platform::graphics::LineJoin> lineJoin_ = platform::graphics::LineJoin::Round;
  std::atomic<platform::graphics::LineCap> lineCap_ = platform::graphics::LineCap::Round;
};

// The ground overlay's icon over `rect`, with the normal blend mode. The
// canvas has applied the overlay's alpha already.
void DZDrawGroundOverlayIcon(const DZGroundOverlay& overlay, const platform::graphics::Rect& rect,
                             platform::graphics::Context& context);

// The shapes, over a path renderer or a path view.
template <class PathBase>
class DZCircleDrawing : public PathBase {
 public:
  using PathBase::PathBase;
  std::shared_ptr<DZCircle> circle() const { return std::static_pointer_cast<DZCircle>(this->overlay()); }
  void createPath() override { this->createCirclePath(circle().get()); }
};

// Only stroked: filling does nothing.
template <class PathBase>
class DZPolylineDrawing : public PathBase {
 public:
  using PathBase::PathBase;
  std::shared_ptr<DZPolyline> polyline() const { return std::static_pointer_cast<DZPolyline>(this->overlay()); }
  void createPath() override { this->createPolylinePath(polyline().get()); }
  void applyFillPropertiesToContext(platform::graphics::Context&, double) override {}
  void fillPath(const platform::graphics::Path&, platform::graphics::Context&) override {}
};

// Filled even-odd (interior polygons are holes) and stroked in one pass.
template <class PathBase>
class DZPolygonDrawing : public PathBase {
 public:
  using PathBase::PathBase;
  std::shared_ptr<DZPolygon> polygon() const { return std::static_pointer_cast<DZPolygon>(this->overlay()); }
  void createPath() override { this->createPolygonPath(polygon().get()); }
  void fillPath(const platform::graphics::Path& path, platform::graphics::Context& context) override {
    this->fillAndStrokeEvenOdd(path, context);
  }
  void strokePath(const platform::graphics::Path&, platform::graphics::Context&) override {}
};

// The whole icon over the bounding rect, whatever map rect is asked for.
template <class Base>
class DZGroundOverlayDrawing : public Base {
 public:
  using Base::Base;
  std::shared_ptr<DZGroundOverlay> groundOverlay() const {
    return std::static_pointer_cast<DZGroundOverlay>(this->overlay());
  }
  bool respondsToDrawMapRect() const override { return true; }
  void drawMapRect(const DZMapRect&, double, platform::graphics::Context& context) override {
    if (auto ground = groundOverlay()) {
      DZDrawGroundOverlayIcon(*ground, this->rectForMapRect(ground->boundingMapRect()), context);
    }
  }
};

}  // namespace courier::map

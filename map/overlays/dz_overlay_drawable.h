#pragma once

// What the overlay canvas draws: one drawable per overlay, a renderer
// (plain object) or an overlay view (a view that is never put on screen).
// Both families share DZOverlayDrawableBase: the canvas they draw on, their
// overlay, their alpha, and the conversions between map points and the
// drawable's own points (map points relative to the overlay's bounding-rect
// origin, unscaled).
//
// Threads: created and attached on the main thread; alpha, overlay and the
// drawing calls are read on the canvas's tile threads. The canvas is held
// without ownership.

#include <atomic>
#include <memory>

#include "map/overlays/dz_overlay.h"
#include "platform/graphics/context.h"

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

// The part every drawable shares, over `Base` (nothing for renderers, the
// platform view for overlay views). A view's alpha is this value, not its
// layer's opacity, and its setNeedsDisplay redraws through the canvas.
template <class Base>
class DZOverlayDrawableBase : public Base, public DZOverlayDrawable {
 public:
  platform::graphics::Point pointForMapPoint(DZMapPoint point) const {
    const DZMapPoint o = origin();
    return platform::graphics::Point{point.x - o.x, point.y - o.y};
  }
  DZMapPoint mapPointForPoint(platform::graphics::Point point) const {
    const DZMapPoint o = origin();
    return DZMapPoint{point.x + o.x, point.y + o.y};
  }
  platform::graphics::Rect rectForMapRect(const DZMapRect& rect) const {
    return platform::graphics::Rect{pointForMapPoint(rect.origin), {rect.size.width, rect.size.height}};
  }
  DZMapRect mapRectForRect(const platform::graphics::Rect& rect) const {
    return DZMapRect{mapPointForPoint(rect.origin), DZMapSize{rect.size.width, rect.size.height}};
  }
  // The canvas's; 1 while detached.
  double contentScaleFactor() const {
    DZOverlayRenderTarget* target = render_.load();
    return target ? target->contentScaleFactor() : 1;
  }

  bool respondsToDrawMapRect() const override { return false; }
  bool canDrawMapRect(const DZMapRect&, double) override { return true; }
  void drawMapRect(const DZMapRect&, double, platform::graphics::Context&) override {}
  void setNeedsDisplay() override {
    if (overlay_) setNeedsDisplayInMapRect(overlay_->boundingMapRect());
  }
  void setNeedsDisplayInMapRect(const DZMapRect& rect) override {
    if (DZOverlayRenderTarget* target = render_.load()) target->setNeedsDisplayInMapRect(rect);
  }
  void setNeedsDisplayInMapRect(const DZMapRect& rect, double zoomScale) override {
    if (DZOverlayRenderTarget* target = render_.load()) target->setNeedsDisplayInMapRect(rect, zoomScale);
  }
  DZOverlayRenderTarget* render() const override { return render_.load(); }
  void setRender(DZOverlayRenderTarget* render) override { render_.store(render); }
  double alpha() const override { return alpha_.load(); }
  void setAlpha(double alpha) {
    alpha_.store(alpha);
    setNeedsDisplay();
  }
  std::shared_ptr<DZOverlay> overlay() const override { return overlay_; }

 protected:
  // Set once, before the drawable is handed to the canvas.
  void setOverlay(std::shared_ptr<DZOverlay> overlay) { overlay_ = std::move(overlay); }

 private:
  DZMapPoint origin() const { return overlay_ ? overlay_->boundingMapRect().origin : DZMapPoint{}; }

  std::atomic<DZOverlayRenderTarget*> render_{nullptr};
  std::shared_ptr<DZOverlay> overlay_;
  std::atomic<double> alpha_{1.0};
};

// Renderers have nothing under the shared part.
struct DZOverlayRendererRoot {};

}  // namespace courier::map

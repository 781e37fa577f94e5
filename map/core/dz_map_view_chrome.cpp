// DZMapView: logo, scale bar, compass, background, map type and traffic,
// tile debugging and snapshots.

#include <algorithm>
#include <cmath>

#include "map/controls/dz_compass_view.h"
#include "map/controls/dz_scale_view.h"
#include "map/core/dz_map_tiled_layer_view.h"
#include "map/core/dz_map_view.h"
#include "map/services/dz_map_services.h"
#include "map/services/dz_resource_reader.h"
#include "map/tiles/dz_web_sources.h"
#include "platform/base/log.h"
#include "platform/graphics/context.h"
#include "platform/threads/dispatch_queue.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/views/screen.h"

namespace courier::map {

namespace g = platform::graphics;
namespace ui = platform::ui;

namespace {
// Every margin is flexible but neither width nor height, so a control with this mask keeps its
// size when the map view resizes, and only its position follows.
constexpr ui::AutoresizingMask kFlexibleMargins = ui::kAutoresizingFlexibleLeftMargin |
                                                  ui::kAutoresizingFlexibleRightMargin |
                                                  ui::kAutoresizingFlexibleTopMargin |
                                                  ui::kAutoresizingFlexibleBottomMargin;
// The logo image's size in points. It places the logo and sets where the version label starts.
constexpr g::Size kLogoSize{55, 13};
}  // namespace

// ---- Logo ----

void DZMapView::initLogoView() {
  const g::Rect b = bounds();
  // Bottom-left, 5 points in from the left and from the bottom: with 320x480 bounds at the origin
  // the frame is (5, 462, 55, 13).
  logoView_ = View::create<ui::ImageView>({{5, g::maxY(b) - 5 - kLogoSize.height}, kLogoSize});
  logoView_->setAutoresizingMask(ui::kAutoresizingFlexibleRightMargin | ui::kAutoresizingFlexibleTopMargin);
  logoView_->setImage(DZResourceReader::logoImage(screenScale_));
  auto label = View::create<ui::Label>();
  label->setText(kDZMapSDKVersion);
  label->setBackgroundColor(g::kClearColor);
  label->setFont(g::Font::systemFont(8));
  label->setTextColor(g::whiteColor(0.5));
  label->sizeToFit();
  const g::Size size = label->bounds().size;
  // The label starts at x = 55, just right of the image and outside the image view's bounds, with
  // its bottom aligned to the image's: a 10-point-tall label gets y = 3. unionFrameForSubviews
  // counts it, so snapshots leave room for it.
  label->setFrame({{kLogoSize.width, kLogoSize.height - size.height}, size});
  logoView_->addSubview(label);
  // A mark and the map library's version: nothing a courier reads the map
  // for, so out of the reader's way after the pins.
  logoView_->setAccessibilityElementsHidden(true);
  addSubview(logoView_);
}

g::Point DZMapView::logoCenter() const { return logoView_->center(); }

void DZMapView::setLogoCenter(g::Point c) {
  const g::Size half{logoView_->bounds().size.width / 2, logoView_->bounds().size.height / 2};
  // The centre may range over the bounds inset by half the image's size, so an accepted centre
  // keeps the whole 55x13 image inside the map view. The version label is not counted.
  const g::Rect allowed = g::inset(bounds(), half.width, half.height);
  // A centre outside that region is ignored without notice. In 320x480 bounds x must lie in
  // 27.5...292.5 and y in 6.5...473.5, so (10, 100) leaves the logo where it was.
  if (c.x >= g::minX(allowed) && c.x <= g::maxX(allowed) && c.y >= g::minY(allowed) && c.y <= g::maxY(allowed)) {
    logoView_->setCenter(c);
  }
}

// The image view's size only, without the version label beside it.
g::Size DZMapView::logoSize() const { return logoView_->bounds().size; }

// ---- Scale bar ----

void DZMapView::initScaleView() {
  scaleView_ = DZScaleView::create();
  scaleView_->updateOrigin({9, 9});
  scaleView_->setAutoresizingMask(kFlexibleMargins);
  // The regular style goes with the standard map type only; setMapType keeps it in step.
  scaleView_->setUseRegularStyle(mapType_ == DZMapTypeStandard);
  addSubview(scaleView_);
  // Not animated, so the bar gets its first distance at once.
  updateScaleViewWithZoomLevel(zoomLevel_, false, 0.2);
}

bool DZMapView::showsScale() const { return !scaleView_->isHidden(); }

void DZMapView::setShowsScale(bool shows) {
  scaleView_->setHidden(!shows);
  // Updates are skipped while the bar is hidden, so showing it brings a possibly stale distance up
  // to the current zoom level; hiding makes this call a no-op.
  updateScaleViewWithZoomLevel(zoomLevel_, false, 0.2);
}

g::Point DZMapView::scaleOrigin() const { return scaleView_->frame().origin; }
void DZMapView::setScaleOrigin(g::Point origin) { scaleView_->updateOrigin(origin); }
g::Size DZMapView::scaleSize() const { return scaleView_->bounds().size; }

void DZMapView::updateScaleViewWithZoomLevel(double zoom, bool animated, double duration) {
  if (!scaleView_ || !showsScale()) return;
  const double next = calculateDistanceInMetersForZoomLevel(zoom);
  const double old = scaleView_->distanceInMeters();
  // A bar that has never shown a distance (0) has nothing to step from: its
  // first value is set at once rather than rising from zero in thirds.
  if (animated && old > 0 && std::max(next, old) / std::min(next, old) > 1.6) {
    // Large changes in three steps, each starting when the one before ends.
    const double step = (next - old) / 3;
    // The animation blocks hold the bar weakly, so if it is released mid-way the remaining steps
    // do nothing.
    std::weak_ptr<DZScaleView> weak = scaleView_;
    auto set = [weak](double value) {
      return [weak, value] {
        if (auto scale = weak.lock()) scale->setDistanceInMeters(value);
      };
    };
    // Each step starts in the completion of the one before, so they never overlap. From 100 m to
    // 200 m the bar shows 133.3, 166.7 and 200 m, each over duration / 3 (about 0.067 s for 0.2
    // s); going the other way, the steps are negative.
    View::animate(duration / 3, set(old + step), [=](bool) {
      View::animate(duration / 3, set(old + 2 * step), [=](bool) { View::animate(duration / 3, set(next)); });
    });
    return;
  }
  scaleView_->setDistanceInMeters(next);
}

// ---- Compass ----

void DZMapView::initCompassView() {
  compassView_ = DZCompassView::compassViewWithDegree(0);
  const g::Size size = compassView_->bounds().size;
  // Top-right: right edge 5 points from the map view's right, top edge 10 points from its top. A
  // 40x40 compass in a 320-wide view is centred at (295, 30).
  compassView_->setCenter({bounds().size.width - size.width * 0.5 - 5, size.height * 0.5 + 10});
  compassView_->setAutoresizingMask(kFlexibleMargins);
  // The compass tells the map through a small forwarder (the map view owns
  // the compass; the compass must not own the map).
  struct Forwarder : DZCompassViewDelegate {
    std::weak_ptr<DZMapView> map;
    void didCompassViewTapped() override {
      // A tap arriving after the map view is gone is dropped.
      if (auto view = map.lock()) view->didCompassViewTapped();
    }
  };
  auto forwarder = std::make_shared<Forwarder>();
  forwarder->map = self();
  // The associated value gives the compass a shared reference to the forwarder, keeping it alive
  // past this function for as long as the compass holds that value.
  compassView_->setAssociatedValue("DZMapView.compassDelegate", std::shared_ptr<DZCompassViewDelegate>(forwarder));
  compassView_->setDelegate(forwarder);
  addSubview(compassView_);
}

void DZMapView::setShowsCompass(bool shows) {
  // Repeating the current value does nothing, so setting true again does not bring back a compass
  // that hideCompassView faded out.
  if (shows == showsCompass_) return;
  showsCompass_ = shows;
  if (shows) {
    // Showing unhides the compass and turns it to the map's rotation at once. Hiding is immediate,
    // without hideCompassView's cross-dissolve.
    updateCompassViewByDegree(static_cast<float>(rotateDegree()), false, 0);
  } else {
    compassView_->setHidden(true);
  }
}

void DZMapView::showCompassView() { compassView_->setHidden(false); }

void DZMapView::hideCompassView() {
  if (compassView_->isHidden()) return;
  // With the user location shown and tracking mode 2, the compass stays.
  if (isShowsUserLocation() && userTrackingMode() == 2) return;
  const double degree = rotateDegree();
  // It fades out only within 9 degrees of north on either side: at 5 or 352 degrees it hides, at
  // 20 it stays.
  if (degree < 9 || std::fabs(degree - 360) < 9) {
    std::weak_ptr<DZCompassView> weak = compassView_;
    View::transition(compassView_, 0.25, ui::kAnimationOptionTransitionCrossDissolve, [weak] {
      if (auto compass = weak.lock()) compass->setHidden(true);
    });
  }
}

void DZMapView::updateCompassViewByDegree(float degree, bool animated, double duration) {
  // While the compass is switched off, rotations leave it hidden and unturned.
  if (!showsCompass_ || !compassView_) return;
  // Every update unhides the compass, so one faded out by hideCompassView returns as soon as the
  // map turns.
  showCompassView();
  compassView_->setDegree(degree, animated, duration);
}

void DZMapView::didCompassViewTapped() {
  // The map turns back to north with animation, then the tracking mode drops one step.
  setRotateDegree(0, true);
  decreaseUserTrackingMode();
}

g::Point DZMapView::compassOrigin() const { return compassView_->frame().origin; }
void DZMapView::setCompassOrigin(g::Point origin) { compassView_->updateOrigin(origin); }
g::Size DZMapView::compassSize() const { return compassView_->bounds().size; }
void DZMapView::setCompassImage(const g::Image& image) { compassView_->setImage(image); }

// ---- Background, debugging, map type and traffic ----

void DZMapView::setBackgroundView(std::shared_ptr<ui::View> view) {
  // A null view, or the one already installed, is ignored, so passing null cannot remove the
  // background.
  if (!view || view == backgroundView_) return;
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  // Sized to the bounds once, here; later resizes reach it only through its own autoresizing mask.
  backgroundView_->setFrame(bounds());
  // Index 0 puts it behind every other subview of contentView_.
  contentView_->insertSubviewAt(backgroundView_, 0);
}

void DZMapView::setDebugTiles(bool debug) {
  debugTiles_.store(debug);
  for (const auto& view : tiledLayerViews_) {
    // Each tiled layer view re-reads the map view's settings, then reloads, so tiles already drawn
    // are redrawn with or without debugging.
    view->refreshFromMapView();
    view->reload();
  }
}

void DZMapView::setMapType(int type) {
  if (type == mapType_) return;
  mapType_ = type;
  // Only the standard and satellite types swap the base source; any other value is stored and
  // leaves the current source in place.
  if (type == DZMapTypeStandard) setDataSource(std::make_shared<DZDuzeZoriSource>());
  if (type == DZMapTypeSatellite) setDataSource(std::make_shared<DZSatelliteSource>());
  // Traffic, when on, is added again after the base source is replaced.
  if (showTraffic_) addTrafficSourceIfNeeded();
  scaleView_->setUseRegularStyle(type == DZMapTypeStandard);
}

void DZMapView::setShowTraffic(bool show) {
  if (show == showTraffic_) return;
  showTraffic_ = show;
  if (show) {
    addTrafficSourceIfNeeded();
  } else {
    // The source object is kept, so switching traffic on again re-adds the same one.
    removeDataSource(trafficSource_);
  }
}

void DZMapView::addTrafficSourceIfNeeded() {
  if (!trafficSource_) trafficSource_ = std::make_shared<DZTrafficSource>();
  addDataSource(trafficSource_);
}

// ---- Snapshots ----

g::Image DZMapView::takeSnapshotWithOverlays(bool withOverlays) {
  // Without overlays, annotation views and the overlay view are hidden for the rendering.
  if (annotationContainerView_) annotationContainerView_->setHidden(!withOverlays);
  if (overlayView_) overlayView_->setHidden(!withOverlays);
  g::Context context(bounds().size, ui::Screen::mainScreen().scale(), false);
  context.saveGState();
  // Tiles and the overlay canvas draw through their snapshot renderers only while contentView_'s
  // layer is rendered; both are switched back right after.
  for (const auto& view : tiledLayerViews_) view->setUseSnapshotRenderer(true);
  if (overlayLayer_) overlayLayer_->setUseSnapshotRenderer(true);
  // The overlay canvas relies on its z position on screen; a rendering keeps
  // subview order, so the tiles go to the back meanwhile.
  scrollContentView_->sendSubviewToBack(tiledLayersSuperview_.get());
  contentView_->layer()->renderInContext(context);
  // Sending the overlay view to the back again puts it below the tiles, as on screen.
  if (overlayView_) scrollContentView_->sendSubviewToBack(overlayView_.get());
  if (overlayLayer_) overlayLayer_->setUseSnapshotRenderer(false);
  for (const auto& view : tiledLayerViews_) view->setUseSnapshotRenderer(false);
  context.restoreGState();
  g::Image image = context.makeImage();
  // Both are shown afterwards, whatever their visibility before the call.
  if (annotationContainerView_) annotationContainerView_->setHidden(false);
  if (overlayView_) overlayView_->setHidden(false);
  return image;
}

g::Image DZMapView::takeSnapshotInRect(const g::Rect& rect, bool withOverlays) {
  const g::Image full = takeSnapshotWithOverlays(withOverlays);
  // The request is clipped to the map view. An empty intersection becomes an empty rect; otherwise
  // the rect is standardized and rounded out to whole points.
  g::Rect r = g::intersection(rect, bounds());
  r = g::isNull(r) ? g::Rect{} : g::integral(g::standardize(r));
  // The logo and its version label together, in map view coordinates.
  const g::Rect logo = unionFrameForSubviews(logoView_.get(), this);
  // The cut is made at least 10 points wider and taller than the logo, so the logo stamped at (5,
  // height - 18) fits inside it.
  r = constraintRect(r, bounds(), {logo.size.width + 10, logo.size.height + 10});
  const double scale = full.scale();
  // Points become pixels at the snapshot's scale, and width and height are clipped to what remains
  // past x and y. At scale 2, r = (255, 457, 65, 23) gives x 510, y 914, w 130, h 46, which
  // exactly fits a 640x960 image.
  const int x = static_cast<int>(std::lround(r.origin.x * scale));
  const int y = static_cast<int>(std::lround(r.origin.y * scale));
  const int w = std::min(static_cast<int>(std::lround(r.size.width * scale)), full.pixelWidth() - x);
  const int h = std::min(static_cast<int>(std::lround(r.size.height * scale)), full.pixelHeight() - y);
  // An empty cut or a negative origin gives a null image.
  if (w <= 0 || h <= 0 || x < 0 || y < 0) return {};
  // The cut starts at row y and byte x * 4 (four bytes per BGRA pixel) of the full image and keeps
  // its row stride.
  const g::Image cut = g::Image::fromPixels(w, h, g::PixelFormat::BGRA8Premultiplied,
                                            full.bytes() + static_cast<std::size_t>(y) * full.stride() +
                                                static_cast<std::size_t>(x) * 4,
                                            full.stride(), scale);
  // 18 is the logo's 13-point height plus its 5-point bottom margin, so the stamp sits as the logo
  // does on screen.
  return addLogoInImage(cut, {5, cut.size().height - 18});
}

void DZMapView::takeSnapshotInRect(const g::Rect& rect,
                                   std::function<void(const g::Image&, const g::Rect&)> completion) {
  // Views belong to the main thread: render here, hand the picture over.
  g::Image image = takeSnapshotInRect(rect, true);
  if (!completion) return;
  // The completion runs on a global queue, not the main thread. It receives the rect as requested,
  // not the clamped rect that was cut.
  platform::threads::DispatchQueue::global()->async(
      [completion = std::move(completion), image = std::move(image), rect] { completion(image, rect); });
}

g::Image DZMapView::addLogoInImage(const g::Image& image, g::Point position) {
  // Only an image with both width and height zero counts as empty here. It and a null image are
  // logged, and a null image is returned.
  if (image.isNull() || (image.size().width == 0 && image.size().height == 0)) {
    platform::base::log("invalid image!");
    return {};
  }
  // Without a logo view, a null image is returned rather than the unstamped picture.
  if (!logoView_) {
    platform::base::log("invalid logoView!");
    return {};
  }
  g::Context context(image.size(), ui::Screen::mainScreen().scale(), false);
  context.drawImage(image, g::Rect{{0, 0}, image.size()});
  context.saveGState();
  context.translateCTM(position.x, position.y);
  // The live logo layer is rendered, version label included, translated so its origin lands at
  // `position` over the drawn picture.
  logoView_->layer()->renderInContext(context);
  context.restoreGState();
  return context.makeImage();
}

// Grows `rect` to at least `minimum` in each dimension. The origin is kept unless the grown rect
// passes outer's right or bottom edge, in which case it moves back by the overflow. Rects already
// large enough come back unchanged.
g::Rect DZMapView::constraintRect(const g::Rect& rect, const g::Rect& outer, g::Size minimum) {
  g::Rect r = rect;
  if (r.size.width < minimum.width) {
    r.size.width = minimum.width;
    const double excess = g::maxX(r) - g::maxX(outer);
    // Example: a 20x10 rect at (300, 470) in 320x480 with minimum 65x23 grows to 65x23. maxX 365
    // overflows by 45 and maxY 493 by 13, giving (255, 457, 65, 23).
    if (excess > 0) r.origin.x -= excess;
  }
  if (r.size.height < minimum.height) {
    r.size.height = minimum.height;
    const double excess = g::maxY(r) - g::maxY(outer);
    if (excess > 0) r.origin.y -= excess;
  }
  return r;
}

// The union of the view's bounds and those of all its descendants, found by recursion, each
// converted into `target`'s coordinates; a null view gives an empty rect.
g::Rect DZMapView::unionFrameForSubviews(const ui::View* view, const ui::View* target) {
  if (!view) return {};
  g::Rect result = view->convertRectTo(view->bounds(), target);
  for (const auto& sub : view->subviews()) result = g::unionRect(result, unionFrameForSubviews(sub.get(), target));
  return result;
}

}  // namespace courier::map

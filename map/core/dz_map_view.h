#pragma once

// DZMapView: the map widget. The base map is one tiled layer per tile source
// inside a zooming scroll view; overlays, annotations, the logo, the scale
// bar and the compass sit around it.
//
// Zoom relation: the scroll view zooms a 256-point view (the sources' tile
// side S), its zoom scale is 2^zoomLevel, and the map's zoom scale (view
// points per map point) is 2^(zoomLevel - 20). A "point" in the conversions
// is in the scroll view's content space unless a view is named.
//
// Region events: every change of the visible region (pan, zoom, rotation, a
// programmatic move) is bracketed by register/complete; overlapping changes
// give the delegate one will-change and one did-change.
//
// Threads: main thread only. The tiled layers' drawing threads never touch
// the view: they read copies of the data cache and switches (see
// DZMapTiledLayerView). Create with DZMapView::create (two-phase, like every
// view); not copyable.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "map/core/dz_geometry.h"
#include "map/core/dz_map_scroll_view.h"
#include "map/core/dz_map_view_components.h"
#include "map/core/dz_map_view_delegate.h"
#include "platform/device/location_manager.h"
#include "platform/graphics/image.h"
#include "platform/ui/content_views/scroll_view.h"
#include "platform/ui/views/gesture_recognizer.h"
#include "platform/ui/views/view.h"

namespace platform::threads {
class OperationQueue;
}
namespace platform::ui {
class ImageView;
class LongPressGestureRecognizer;
class RotationGestureRecognizer;
class TapGestureRecognizer;
}  // namespace platform::ui

namespace courier::map {

class DZCompassView;
class DZDataCache;
class DZDataCacheProtocol;
class DZDataSource;
class DZDataSourceContainer;
class DZMapTiledLayerView;
class DZScaleView;
class DZTrafficSource;

enum DZMapType : int { DZMapTypeStandard = 0, DZMapTypeSatellite = 1 };

inline constexpr LocationCoordinate2D kDZMapDefaultCenter{39.91148, 116.40588};
inline constexpr double kDZMapDefaultZoomLevel = 10.14528;
inline constexpr double kDZMapDefaultMaxZoomLevel = 20;
inline constexpr double kDZMapDefaultMinZoomLevel = 1;

class DZMapView : public platform::ui::View,
                  public platform::ui::ScrollViewDelegate,
                  public DZMapScrollViewDelegate,
                  public platform::ui::GestureRecognizerDelegate,
                  public platform::device::LocationManagerDelegate {
 public:
  // The standard map (DZDuzeZoriSource) at the defaults.
  static std::shared_ptr<DZMapView> create(const platform::graphics::Rect& frame);
  // nullptr for a null source.
  static std::shared_ptr<DZMapView> create(const platform::graphics::Rect& frame, std::shared_ptr<DZDataSource> source,
                                           LocationCoordinate2D center = kDZMapDefaultCenter,
                                           double zoomLevel = kDZMapDefaultZoomLevel,
                                           double maxZoomLevel = kDZMapDefaultMaxZoomLevel,
                                           double minZoomLevel = kDZMapDefaultMinZoomLevel);
  ~DZMapView() override;

  // --- Sources (each keeps the map centre) ---
  DZDataSourceContainer& dataSourceContainer() { return *container_; }
  std::vector<std::shared_ptr<DZDataSource>> dataSources() const;
  std::shared_ptr<DZDataSource> dataSource() const;
  void setDataSource(std::shared_ptr<DZDataSource> source);
  void setDataSources(const std::vector<std::shared_ptr<DZDataSource>>& sources);
  void addDataSource(std::shared_ptr<DZDataSource> source);
  void addDataSourceAtIndex(std::shared_ptr<DZDataSource> source, std::size_t index);
  void removeDataSource(const std::shared_ptr<DZDataSource>& source);
  void removeDataSourceAtIndex(std::size_t index);
  void moveDataSourceAtIndex(std::size_t from, std::size_t to);
  void setHiddenForDataSource(bool hidden, const std::shared_ptr<DZDataSource>& source);
  void setHiddenForDataSourceAtIndex(bool hidden, std::size_t index);
  void reloadDataSource(const std::shared_ptr<DZDataSource>& source);
  void reloadDataSourceAtIndex(std::size_t index);
  std::shared_ptr<DZDataCacheProtocol> dataCache() const;
  void setDataCache(std::shared_ptr<DZDataCacheProtocol> cache);
  void removeAllCachedImages();
  float tileSourcesMinZoom() const;
  float tileSourcesMaxZoom() const;
  void setTileSourcesMinZoom(float zoom);
  void setTileSourcesMaxZoom(float zoom);
  double tileSourcesZoom() const;
  void setTileSourcesZoom(double zoom);
  const std::vector<std::shared_ptr<DZMapTiledLayerView>>& tiledLayerViews() const { return tiledLayerViews_; }

  // --- Switches ---
  double screenScale() const { return screenScale_; }
  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool enabled);
  bool isZoomEnabled() const { return zoomEnabled_; }
  void setZoomEnabled(bool enabled) { zoomEnabled_ = enabled; }
  bool isRotateEnabled() const { return rotateEnabled_; }
  void setRotateEnabled(bool enabled) { rotateEnabled_ = enabled; }
  bool zoomingInPivotsAroundCenter() const { return zoomingInPivotsAroundCenter_; }
  void setZoomingInPivotsAroundCenter(bool value) { zoomingInPivotsAroundCenter_ = value; }
  DZMapViewDelegate* delegate() const { return delegate_.lock().get(); }
  void setDelegate(std::weak_ptr<DZMapViewDelegate> delegate) { delegate_ = std::move(delegate); }
  // "MapView 2D at {x,y}-{wxh}, center :{longitude, latitude}".
  std::string description() const;

  // The objects of the annotation, overlay and location components, once
  // built; the map view's calls to them do nothing until then.
  void setAnnotationLayer(std::shared_ptr<DZAnnotationLayer> layer);
  void setOverlayLayer(std::shared_ptr<DZOverlayLayer> layer);
  void setUserLocating(std::shared_ptr<DZUserLocating> locating);
  // For the user-location tracking: centre or turn the map without dropping
  // the tracking mode (as programmatic moves do).
  void followCenterMapPoint(DZMapPoint point, bool animated) { internalSetCenterMapPoint(point, animated); }
  void followMapRotation(double degree, bool animated, double duration) {
    internalSetMapRotation(degree, animated, duration);
  }
  bool isShowsUserLocation() const;
  int userTrackingMode() const;

  // --- Camera ---
  double zoomLevel() const { return zoomLevel_; }
  void setZoomLevel(double level, bool animated = false);
  void setZoomLevelAtPivot(double level, platform::graphics::Point pivot, bool animated);
  double minZoomLevel() const { return minZoomLevel_; }
  double maxZoomLevel() const { return maxZoomLevel_; }
  void setMinZoomLevel(double level);
  void setMaxZoomLevel(double level);
  void zoomByFactor(double factor, platform::graphics::Point pivot, bool animated);
  bool shouldZoomToTargetZoom(double target, double factor) const;
  void zoomInToNextNativeZoomAt(platform::graphics::Point pivot, bool animated = false);
  void zoomOutToNextNativeZoomAt(platform::graphics::Point pivot, bool animated = false);
  double nextNativeZoomFactor() const;
  double previousNativeZoomFactor() const;
  void zoomWithLatitudeLongitudeBounds(LocationCoordinate2D southWest, LocationCoordinate2D northEast, bool animated);
  DZMapPoint centerMapPoint() const;
  void setCenterMapPoint(DZMapPoint point, bool animated = false);
  LocationCoordinate2D centerCoordinate() const;
  void setCenterCoordinate(LocationCoordinate2D coordinate, bool animated = false);
  DZCoordinateRegion region() const;
  void setRegion(const DZCoordinateRegion& region, bool animated = false);
  DZCoordinateRegion regionThatFits(const DZCoordinateRegion& region) const;
  DZMapRect mapRectThatFits(const DZMapRect& rect,
                            const platform::graphics::EdgeInsets& padding = {}) const;
  // The scroll zoom scale (2^level) at which `rect` fills the view less the padding.
  double zoomScaleFromMapRect(const DZMapRect& rect, const platform::graphics::EdgeInsets& padding = {}) const;
  double zoomScaleFitMapRect(const DZMapRect& rect, const platform::graphics::EdgeInsets& padding = {}) const;
  DZMapRect visibleMapRect() const;
  void setVisibleMapRect(const DZMapRect& rect, bool animated = false);
  void setVisibleMapRect(const DZMapRect& rect, const platform::graphics::EdgeInsets& padding, bool animated);
  void moveBy(platform::graphics::Size delta);
  // Moves the map by `offset` view points, animated, as a programmatic move
  // (region events; the tracking mode is dropped): room for a callout.
  void scrollToRevealCalloutWithOffset(platform::graphics::Size offset);
  double metersPerPixel() const { return metersPerPixel_; }
  void setMetersPerPixel(double meters, bool animated = false);
  // View points per metre at level `zoom` (the scale bar's input).
  double calculateDistanceInMetersForZoomLevel(double zoom) const;
  double metersPerPointForZoomLevel(double zoom) const;
  double metersPerPointForCurrentZoomLevel() const;
  // The bounding rect of `points`; the null rect for none.
  static DZMapRect mapRectForMapPoints(const std::vector<DZMapPoint>& points);

  // --- Conversions ---
  platform::graphics::Point pointFromMapPoint(DZMapPoint point) const;
  DZMapPoint mapPointFromPoint(platform::graphics::Point point) const;
  platform::graphics::Point pointFromCoordinate(LocationCoordinate2D coordinate) const;
  LocationCoordinate2D coordinateFromPoint(platform::graphics::Point point) const;
  platform::graphics::Size viewSizeFromMapSize(DZMapSize size) const;
  DZMapSize mapSizeFromViewSize(platform::graphics::Size size) const;
  platform::graphics::Rect rectFromMapRect(const DZMapRect& rect) const;
  DZMapRect mapRectFromRect(const platform::graphics::Rect& rect) const;
  platform::graphics::Rect rectFromRegion(const DZCoordinateRegion& region) const;
  DZCoordinateRegion regionFromRect(const platform::graphics::Rect& rect) const;
  platform::graphics::Point convertCoordinateToPointToView(LocationCoordinate2D coordinate,
                                                           const platform::ui::View* view) const;
  LocationCoordinate2D convertPointToCoordinateFromView(platform::graphics::Point point,
                                                        const platform::ui::View* view) const;
  platform::graphics::Rect convertRegionToRectToView(const DZCoordinateRegion& region,
                                                     const platform::ui::View* view) const;
  DZCoordinateRegion convertRectToRegionFromView(const platform::graphics::Rect& rect,
                                                 const platform::ui::View* view) const;

  // --- Normalisation ---
  double normalizeZoomLevel(double level) const;
  static double normalizeDegree(double degree);
  static DZMapRect normalizeMapRect(const DZMapRect& rect);
  platform::graphics::Point normalizeOffset(platform::graphics::Point offset) const;
  // Unit-square Mercator of a coordinate.
  static platform::graphics::Point normalizeCoordinate(LocationCoordinate2D coordinate);

  // --- Region events and rotation ---
  void registerRegionChangeEventByZoom(bool zoom, bool animated);
  void completeRegionChangeEventByZoom(bool zoom, bool animated);
  // The running scroll animation's length (its layer's "bounds" animation),
  // else 0.3 s: what changes that go with a zoom are animated over.
  double animationDurationForMapScrollView() const;
  double rotateDegree() const { return currentMapDegree_; }
  void setRotateDegree(double degree, bool animated = false);
  void rotateMapWithDegreeWithoutAnimation(double degree);
  // Extension points for taps and long presses on the bare map.
  virtual void singleTapAtPoint(platform::graphics::Point /*point*/) {}
  virtual void longPressAtPoint(platform::graphics::Point /*point*/) {}
  void doubleTapAtPoint(platform::graphics::Point point);

  // --- Chrome ---
  platform::graphics::Point logoCenter() const;
  void setLogoCenter(platform::graphics::Point center);
  platform::graphics::Size logoSize() const;
  bool showsScale() const;
  void setShowsScale(bool shows);
  platform::graphics::Point scaleOrigin() const;
  void setScaleOrigin(platform::graphics::Point origin);
  platform::graphics::Size scaleSize() const;
  void updateScaleViewWithZoomLevel(double zoom, bool animated, double duration);
  bool showsCompass() const { return showsCompass_; }
  void setShowsCompass(bool shows);
  void showCompassView();
  void hideCompassView();
  void updateCompassViewByDegree(float degree, bool animated, double duration);
  void didCompassViewTapped();
  platform::graphics::Point compassOrigin() const;
  void setCompassOrigin(platform::graphics::Point origin);
  platform::graphics::Size compassSize() const;
  void setCompassImage(const platform::graphics::Image& image);
  const std::shared_ptr<DZCompassView>& compassView() const { return compassView_; }
  const std::shared_ptr<DZScaleView>& scaleView() const { return scaleView_; }
  const std::shared_ptr<platform::ui::View>& backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<platform::ui::View> view);

  // Switches the usage log's crash reporting and logging on and starts its
  // uploads (crashes always, events on Wi-Fi). Called when the view is made.
  void setUpAnalytics();
  void initAnalytics();
  bool debugTiles() const { return debugTiles_.load(); }
  void setDebugTiles(bool debug);
  int mapType() const { return mapType_; }
  void setMapType(int type);
  bool isShowTraffic() const { return showTraffic_; }
  void setShowTraffic(bool show);

  // --- Snapshots ---
  // The map (not the chrome) as on screen; overlays and annotations only
  // when asked. Main thread.
  platform::graphics::Image takeSnapshotWithOverlays(bool withOverlays);
  // A part of it (grown to hold the logo), with the logo drawn in. Main thread.
  platform::graphics::Image takeSnapshotInRect(const platform::graphics::Rect& rect, bool withOverlays = true);
  // Renders on the main thread, then encodes nothing and calls `completion`
  // with (image, rect) on a global queue. Main thread.
  void takeSnapshotInRect(const platform::graphics::Rect& rect,
                          std::function<void(const platform::graphics::Image&, const platform::graphics::Rect&)>
                              completion);
  platform::graphics::Image addLogoInImage(const platform::graphics::Image& image, platform::graphics::Point position);
  static platform::graphics::Rect constraintRect(const platform::graphics::Rect& rect,
                                                 const platform::graphics::Rect& outer,
                                                 platform::graphics::Size minimumSize);
  static platform::graphics::Rect unionFrameForSubviews(const platform::ui::View* view,
                                                        const platform::ui::View* target);

  // Memory pressure (also on the platform's memory-warning notification):
  // the data cache, then the sources.
  void didReceiveMemoryWarning();
  // Made with the view (best accuracy for navigation); it reports to the map
  // view, whose user-location handling comes with the annotation component.
  const std::shared_ptr<platform::device::LocationManager>& locationManager() const { return locationManager_; }
  // Headings count from the top of the screen as the status bar stands: the
  // locating manager's heading orientation follows it (also on the
  // application's did-change-status-bar-orientation notification).
  void updateHeadingForDeviceOrientation();

  DZMapScrollView& mapScrollView() const { return *scrollView_; }
  platform::ui::View& contentView() const { return *contentView_; }

  // --- Platform callbacks (public for the platform; not for callers) ---
  void initWithFrame(const platform::graphics::Rect& frame) override;
  // From a layout file: the view's record, then the standard map at the
  // defaults. Its own view tree is built here, never read from the file.
  void initWithCoder(const platform::ui::ViewCoder& coder) override;
  void encodeWithCoder(platform::ui::ViewEncoder& coder) const override;
  void layoutSubviews() override;
  std::shared_ptr<platform::ui::View> viewForZoomingInScrollView(platform::ui::ScrollView&) override;
  void scrollViewWillBeginDragging(platform::ui::ScrollView&) override;
  void scrollViewDidEndDragging(platform::ui::ScrollView&, bool decelerate) override;
  void scrollViewDidEndDecelerating(platform::ui::ScrollView&) override;
  void scrollViewDidEndScrollingAnimation(platform::ui::ScrollView&) override;
  void scrollViewWillBeginZooming(platform::ui::ScrollView&, platform::ui::View*) override;
  void scrollViewDidEndZooming(platform::ui::ScrollView&, platform::ui::View*, double scale) override;
  void scrollViewDidZoom(platform::ui::ScrollView&) override;
  void scrollViewCorrectedContentOffset(DZMapScrollView&, platform::graphics::Point* offset) override;
  void scrollViewCorrectedContentSize(DZMapScrollView&, platform::graphics::Size* size) override;
  bool answersShouldZoom() const override { return true; }
  bool shouldZoomForScrollView(DZMapScrollView&) override { return zoomEnabled_; }
  bool gestureRecognizerShouldBegin(platform::ui::GestureRecognizer& recognizer) override;
  bool gestureRecognizerShouldReceiveTouch(platform::ui::GestureRecognizer& recognizer,
                                           platform::ui::Touch& touch) override;
  bool gestureRecognizerShouldRecognizeSimultaneously(platform::ui::GestureRecognizer& recognizer,
                                                      platform::ui::GestureRecognizer& other) override;

 private:
  void performInitialization(std::shared_ptr<DZDataSource> source, LocationCoordinate2D center, double zoom,
                             double maxZoom, double minZoom);
  std::shared_ptr<DZMapView> self();
  void createMapView();
  void detachTiledLayerViews();
  std::shared_ptr<DZMapTiledLayerView> makeTiledLayerView(std::shared_ptr<DZDataSource> source);
  void applyContainerZoomRange();
  void internalSetZoomLevel(double level, platform::graphics::Point pivot, bool animated);
  void internalZoomToRect(const platform::graphics::Rect& rect, bool animated);
  void internalSetCenterMapPoint(DZMapPoint point, bool animated);
  void internalSetMapRotation(double degree, bool animated, double duration);
  void juggleForZoom();
  void contentOffsetChanged(platform::graphics::Point oldOffset, platform::graphics::Point newOffset);
  void notifyDelegateRegionWillChange(bool animated);
  void notifyDelegateRegionDidChange(bool animated);
  struct PendingDidChange;
  void deliverDidChange(const std::shared_ptr<PendingDidChange>& pending);
  void decreaseUserTrackingMode();
  void updateVisibleAnnotations();
  void refreshTiledLayerViews();
  void addTrafficSourceIfNeeded();
  void initGestures();
  void initLogoView();
  void initScaleView();
  void initCompassView();
  void handleSingleTap(platform::ui::GestureRecognizer& recognizer);
  void handleDoubleTap(platform::ui::GestureRecognizer& recognizer);
  void handleTwoFingerSingleTap(platform::ui::GestureRecognizer& recognizer);
  void handleLongPress(platform::ui::GestureRecognizer& recognizer);
  void handleRotation(platform::ui::GestureRecognizer& recognizer);
  platform::graphics::Point userPivotOr(platform::graphics::Point fallback) const;

  std::shared_ptr<platform::ui::View> backgroundView_;
  std::shared_ptr<DZMapScrollView> scrollView_;
  std::shared_ptr<platform::ui::View> tiledLayersSuperview_;
  std::shared_ptr<platform::ui::View> scrollContentView_;
  std::shared_ptr<platform::ui::View> contentView_;
  std::vector<std::shared_ptr<DZMapTiledLayerView>> tiledLayerViews_;
  std::shared_ptr<DZDataSourceContainer> container_;
  std::shared_ptr<DZTrafficSource> trafficSource_;
  std::shared_ptr<DZAnnotationLayer> annotationLayer_;
  std::shared_ptr<DZOverlayLayer> overlayLayer_;
  std::shared_ptr<DZUserLocating> userLocating_;
  std::shared_ptr<platform::ui::View> annotationContainerView_;
  std::shared_ptr<platform::ui::View> overlayView_;

  double metersPerPixel_ = 1;
  double zoomScale_ = 1;
  double screenScale_ = 2;
  double zoomLevel_ = 0;
  double lastZoomLevel_ = 0;
  platform::graphics::Point lastContentOffset_;
  platform::graphics::Point accumulatedDelta_;
  platform::graphics::Size lastContentSize_;
  bool mapScrollViewIsZooming_ = false;
  platform::graphics::AffineTransform mapTransform_ = platform::graphics::kAffineIdentity;
  double currentMapDegree_ = 0;
  platform::ui::ScrollView::ObserverId offsetObserver_ = 0;

  std::shared_ptr<platform::ui::TapGestureRecognizer> doubleTapRecognizer_;
  std::shared_ptr<platform::ui::TapGestureRecognizer> singleTapRecognizer_;
  std::shared_ptr<platform::ui::TapGestureRecognizer> twoFingerSingleTapRecognizer_;
  std::shared_ptr<platform::ui::LongPressGestureRecognizer> longPressRecognizer_;
  std::shared_ptr<platform::ui::RotationGestureRecognizer> rotationGestureRecognizer_;

  // Region events: the did-change waits in a suspended one-at-a-time queue
  // until the last open change completes.
  std::shared_ptr<platform::threads::OperationQueue> changeRegionDelegateQueue_;
  std::recursive_mutex changeRegionMutex_;
  bool isChangeZoomEvent_ = false;
  bool isChangeMoveEvent_ = false;
  bool changeRegionEventAnimated_ = false;
  // The change whose did-change is queued and not yet delivered.
  std::shared_ptr<PendingDidChange> pendingDidChange_;

  std::shared_ptr<DZScaleView> scaleView_;
  std::shared_ptr<DZCompassView> compassView_;
  std::shared_ptr<platform::ui::ImageView> logoView_;

  bool showTraffic_ = false;
  bool scrollEnabled_ = true;
  bool zoomEnabled_ = true;
  bool zoomingInPivotsAroundCenter_ = false;
  bool rotateEnabled_ = false;
  bool showsCompass_ = true;
  std::atomic<bool> debugTiles_{false};
  int mapType_ = DZMapTypeStandard;
  double minZoomLevel_ = 0;
  double maxZoomLevel_ = 20;
  std::weak_ptr<DZMapViewDelegate> delegate_;
  std::shared_ptr<platform::device::LocationManager> locationManager_;
  std::uint64_t memoryWarningObserver_ = 0;
  std::uint64_t orientationObserver_ = 0;
  mutable std::mutex dataCacheMutex_;
  std::shared_ptr<DZDataCacheProtocol> dataCache_;
};

// The delegate of `mapView` when there is one and it answers `callback`;
// nullptr otherwise (also for a null map view).
DZMapViewDelegate* DZMapViewDelegateAnswering(const DZMapView* mapView, DZMapViewDelegateCallback callback);

}  // namespace courier::map

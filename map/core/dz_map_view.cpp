// DZMapView: construction, the view tree, tile sources and lifecycle.

#include "map/core/dz_map_view.h"

#include <cmath>
#include <cstdio>

#include "map/controls/dz_compass_view.h"
#include "map/controls/dz_scale_view.h"
#include "map/core/dz_map_tiled_layer_view.h"
#include "map/services/dz_analytics.h"
#include "map/services/dz_map_services.h"
#include "map/services/dz_statistics.h"
#include "map/tiles/dz_data_cache.h"
#include "map/tiles/dz_data_source_container.h"
#include "map/tiles/dz_web_sources.h"
#include "platform/base/notification_center.h"
#include "platform/device/memory_warning.h"
#include "platform/threads/operation_queue.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/layers/tiled_layer.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/pan_gesture_recognizer.h"
#include "platform/ui/views/pinch_gesture_recognizer.h"
#include "platform/ui/views/screen.h"
#include "platform/ui/views/view_coding.h"

namespace courier::map {

namespace g = platform::graphics;
namespace ui = platform::ui;

namespace {
// Views with this mask keep their margins and stretch in both width and height whenever their
// superview is resized.
constexpr ui::AutoresizingMask kFlexibleSize = ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight;
// Set on the overlay view's layer each time that view is inserted, in createMapView and in
// setOverlayLayer, so both paths give it the same depth.
constexpr double kOverlayZPosition = 50.0;
// A layout file naming the map view makes one through its coder path.
const bool mapViewLayoutClass = [] {
  // The lambda's result initializes a namespace-scope constant, so the class is registered once,
  // during static initialization of this file. The bool itself is never read.
  ui::registerViewClass<DZMapView>("DZMapView");
  return true;
}();
}  // namespace

std::shared_ptr<DZMapView> DZMapView::create(const g::Rect& frame) {
  // Forwards to the full factory, which fills in the header's default centre and zoom limits.
  return create(frame, std::make_shared<DZDuzeZoriSource>());
}

std::shared_ptr<DZMapView> DZMapView::create(const g::Rect& frame, std::shared_ptr<DZDataSource> source,
                                             LocationCoordinate2D center, double zoomLevel, double maxZoomLevel,
                                             double minZoomLevel) {
  // The check comes before anything is built, so a null source never yields a half-made view.
  if (!source) return nullptr;
  auto view = std::make_shared<DZMapView>();
  view->setUpLayer();
  // The qualified call skips this class's own initWithFrame override, which would run
  // performInitialization with the standard source. Initialization then runs once, below, with the
  // caller's source and camera.
  view->View::initWithFrame(frame);
  view->performInitialization(std::move(source), center, zoomLevel, maxZoomLevel, minZoomLevel);
  return view;
}

// Made through View::create: the standard map at the defaults.
void DZMapView::initWithFrame(const g::Rect& frame) {
  View::initWithFrame(frame);
  performInitialization(std::make_shared<DZDuzeZoriSource>(), kDZMapDefaultCenter, kDZMapDefaultZoomLevel,
                        kDZMapDefaultMaxZoomLevel, kDZMapDefaultMinZoomLevel);
}

void DZMapView::initWithCoder(const ui::ViewCoder& coder) {
  View::initWithCoder(coder);
  performInitialization(std::make_shared<DZDuzeZoriSource>(), kDZMapDefaultCenter, kDZMapDefaultZoomLevel,
                        kDZMapDefaultMaxZoomLevel, kDZMapDefaultMinZoomLevel);
}

void DZMapView::encodeWithCoder(ui::ViewEncoder& coder) const {
  View::encodeWithCoder(coder);
  // initWithCoder builds its own view tree. Dropping the encoded subviews keeps a layout written
  // from a live map from carrying a scroll view and tiled layers that would be read back beside
  // the new ones.
  coder.removeValueForKey("subviews");
}

void DZMapView::setUpAnalytics() { initAnalytics(); }

void DZMapView::initAnalytics() {
  auto analytics = DZAnalytics::sharedInstance();
  analytics->setCrashReportEnabled(true);
  analytics->setLogEnabled(true);
  analytics->uploadLogWithType(3);
  if (DZStatistics::netType() == "WIFI") analytics->uploadLogWithType(2);
}

// The static cast holds because the object is a DZMapView. It needs the view to be owned by a
// shared_ptr already, as create arranges before any init call.
std::shared_ptr<DZMapView> DZMapView::self() { return std::static_pointer_cast<DZMapView>(sharedView()); }

void DZMapView::performInitialization(std::shared_ptr<DZDataSource> source, LocationCoordinate2D center,
                                      double zoom, double maxZoom, double minZoom) {
  setUpAnalytics();
  DZStatistics::sharedStatistics().sendingStatisticsToServer();
  // A proxy refused the traffic address's ask at start, before the courier
  // typed its login: this map is the next time it matters.
  DZMapServices::sharedServices().askAgainIfRefusedByProxy();
  setAutoresizingMask(kFlexibleSize);
  setBackgroundColor(g::whiteColor(0.5));
  setClipsToBounds(true);
  // The content view later holds the scroll view and receives its pinch and pan recognizers.
  contentView_ = View::create(bounds());
  contentView_->setAutoresizingMask(kFlexibleSize);
  addSubview(contentView_);
  auto background = View::create(bounds());
  background->setBackgroundColor(g::whiteColor(2.0 / 3));
  setBackgroundView(background);

  container_ = std::make_shared<DZDataSourceContainer>();
  screenScale_ = ui::Screen::mainScreen().scale();
  changeRegionDelegateQueue_ = platform::threads::OperationQueue::create("DZMapView.regionChange");
  // One operation at a time, so queued did-change deliveries run in order.
  changeRegionDelegateQueue_->setMaxConcurrentOperationCount(1);
  locationManager_ = platform::device::LocationManager::create();
  locationManager_->setDelegate(this);
  locationManager_->setDesiredAccuracy(platform::device::kLocationAccuracyBestForNavigation);
  // No tiled layer views exist yet, so this refresh reaches none. Views made later take the cache
  // in setMapView.
  setDataCache(std::make_shared<DZDataCache>());

  // This clamps the requested range to the source's. For example, minZoom 1 with a source minimum
  // of 3 becomes 3, and maxZoom 20 with a source maximum of 18 becomes 18.
  if (source->minZoom() > minZoom) minZoom = source->minZoom();
  if (source->maxZoom() < maxZoom) maxZoom = source->maxZoom();
  // The limits go in before the zoom and the source, so the setZoomLevel calls made by both run
  // with the clamped range in place.
  setTileSourcesMinZoom(static_cast<float>(minZoom));
  setTileSourcesMaxZoom(static_cast<float>(maxZoom));
  setTileSourcesZoom(zoom);
  // The container is empty here, so addDataSourceAtIndex sees a count of 1 and builds the whole
  // view tree through createMapView. This is why it must follow the creation of contentView_ and
  // container_.
  setDataSource(std::move(source));
  // Centring needs the scroll view that setDataSource has just created.
  setCenterCoordinate(center, false);
  initLogoView();
  initScaleView();
  initCompassView();
  initGestures();
  // The closures capture a weak pointer, so the notification center never keeps the map alive. The
  // destructor removes both observers.
  std::weak_ptr<DZMapView> weak = self();
  memoryWarningObserver_ = platform::base::NotificationCenter::defaultCenter().addObserver(
      weak, platform::device::kDidReceiveMemoryWarningNotification, nullptr,
      [weak](const platform::base::Notification&) {
        if (auto view = weak.lock()) view->didReceiveMemoryWarning();
      });
  // Only the did-change matters: nothing is to be done before the turn.
  orientationObserver_ = platform::base::NotificationCenter::defaultCenter().addObserver(
      weak, ui::kApplicationDidChangeStatusBarOrientationNotification, nullptr,
      [weak](const platform::base::Notification&) {
        if (auto view = weak.lock()) view->updateHeadingForDeviceOrientation();
      });
}

DZMapView::~DZMapView() {
  auto& notifications = platform::base::NotificationCenter::defaultCenter();
  if (memoryWarningObserver_) notifications.removeObserver(memoryWarningObserver_);
  if (orientationObserver_) notifications.removeObserver(orientationObserver_);
  if (locationManager_) locationManager_->setDelegate(nullptr);
  if (changeRegionDelegateQueue_) {
    // Queued did-change work is cancelled, then the queue is resumed so it is not left suspended
    // with that work in it.
    changeRegionDelegateQueue_->cancelAllOperations();
    changeRegionDelegateQueue_->setSuspended(false);
  }
  // The views are detached first, so a drawing thread that starts after this point finds them
  // unattached and draws nothing.
  for (const auto& view : tiledLayerViews_) view->setMapView(nullptr);
  if (scrollView_) {
    // The scroll view is also held by its superview and could outlive the map. Clearing its
    // delegate and observer stops it from calling back into a destroyed map.
    scrollView_->setMapScrollViewDelegate({});
    if (offsetObserver_) scrollView_->removeObserver(offsetObserver_);
  }
  if (container_) container_->cancelAllDownloads();
}

// ---- The view tree ----

std::shared_ptr<DZMapTiledLayerView> DZMapView::makeTiledLayerView(std::shared_ptr<DZDataSource> source) {
  const double side = container_->tileSideLength();
  auto view = DZMapTiledLayerView::create({{0, 0}, {side, side}}, self(), std::move(source));
  // The tile size is given in pixels. For example, a 256-point side at content scale 2 gives
  // 512×512 pixel tiles.
  const double pixels = side * view->contentScaleFactor();
  view->tiledLayer().setTileSize({pixels, pixels});
  return view;
}

void DZMapView::detachTiledLayerViews() {
  for (const auto& view : tiledLayerViews_) {
    // Each view is detached before removal, so a draw already queued on its tiled layer draws
    // nothing.
    view->setMapView(nullptr);
    view->removeFromSuperview();
  }
  tiledLayerViews_.clear();
}

void DZMapView::createMapView() {
  // Downloads for the tiles of the old tree are stopped before that tree is torn down.
  container_->cancelAllDownloads();
  if (annotationContainerView_) annotationContainerView_->removeFromSuperview();
  if (overlayView_) overlayView_->removeFromSuperview();
  detachTiledLayerViews();
  if (tiledLayersSuperview_) tiledLayersSuperview_->removeFromSuperview();
  if (scrollContentView_) scrollContentView_->removeFromSuperview();
  tiledLayersSuperview_.reset();
  scrollContentView_.reset();
  // The scroll view is kept and reused. It is only unhooked and removed here, and it is created
  // only on the first call.
  if (scrollView_) {
    scrollView_->setMapScrollViewDelegate({});
    if (offsetObserver_) scrollView_->removeObserver(offsetObserver_);
    offsetObserver_ = 0;
    scrollView_->removeFromSuperview();
  }
  // This is reset so that a rebuild made in the middle of a zoom does not leave the flag set.
  mapScrollViewIsZooming_ = false;

  const double side = container_->tileSideLength();
  if (!scrollView_) scrollView_ = View::create<DZMapScrollView>(bounds());
  auto me = self();
  scrollView_->setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(me));
  scrollView_->setOpaque(false);
  scrollView_->setPagingEnabled(false);
  scrollView_->setBackgroundColor(g::kClearColor);
  scrollView_->setShowsVerticalScrollIndicator(false);
  scrollView_->setShowsHorizontalScrollIndicator(false);
  scrollView_->setScrollsToTop(false);
  scrollView_->setScrollEnabled(scrollEnabled_);
  scrollView_->setBounces(false);
  scrollView_->setBouncesZoom(false);
  // The content is one tile-sized square and the zoom scale is 2^level. For example, a tile-source
  // minimum of 1 gives minZoomLevel 0.01, which is a scale of about 1.007, and a maximum level of
  // 20 gives a scale of 1048576.
  scrollView_->setContentSize({side, side});
  scrollView_->setMinimumZoomScale(std::exp2(minZoomLevel_));
  scrollView_->setMaximumZoomScale(std::exp2(maxZoomLevel_));
  scrollView_->setContentOffset(g::Point{0, 0});
  scrollView_->setAutoresizesSubviews(false);
  scrollView_->setClipsToBounds(false);

  scrollContentView_ = View::create({{0, 0}, {side, side}});
  scrollContentView_->setUserInteractionEnabled(false);
  tiledLayersSuperview_ = View::create(scrollContentView_->bounds());
  tiledLayersSuperview_->setUserInteractionEnabled(false);
  // The views are added in container order, so view i is subview i of tiledLayersSuperview_.
  // addDataSourceAtIndex and setHiddenForDataSourceAtIndex rely on this.
  for (const auto& source : container_->dataSources()) {
    auto view = makeTiledLayerView(source);
    tiledLayerViews_.push_back(view);
    tiledLayersSuperview_->addSubview(view);
  }
  scrollContentView_->addSubview(tiledLayersSuperview_);
  // An overlay layer set before the tree existed supplies its view now.
  if (overlayLayer_ && !overlayView_) overlayView_ = overlayLayer_->overlayView();
  if (overlayView_) {
    overlayView_->layer()->setZPosition(kOverlayZPosition);
    scrollContentView_->insertSubviewBelow(overlayView_, tiledLayersSuperview_.get());
  }
  scrollView_->addSubview(scrollContentView_);
  // Annotations are added to the scroll view beside scrollContentView_, not inside the zoomed
  // content.
  if (annotationLayer_ && !annotationContainerView_) annotationContainerView_ = annotationLayer_->containerView();
  if (annotationContainerView_) scrollView_->addSubview(annotationContainerView_);

  lastZoomLevel_ = zoomLevel_;
  std::weak_ptr<DZMapView> weak = me;
  // The observer forwards each old and new content offset. Its weak capture keeps the scroll view
  // from holding the map.
  offsetObserver_ = scrollView_->addObserver(
      ui::kScrollViewContentOffsetKey, me, [weak](ui::ScrollView&, const ui::ScrollViewChange& change) {
        if (auto view = weak.lock()) view->contentOffsetChanged(change.oldContentOffset, change.newContentOffset);
      });
  scrollView_->setMapScrollViewDelegate(std::static_pointer_cast<DZMapScrollViewDelegate>(me));
  // This applies the zoom scale 2^zoomLevel, computed in float and then widened. For example,
  // level 10.14528 gives a scale of about 1133.
  scrollView_->setZoomScale(static_cast<double>(exp2f(static_cast<float>(zoomLevel_))));
  juggleForZoom();
  // The scroll view goes directly above the background when the background lives in contentView_.
  // Otherwise it goes to index 0, behind every other subview.
  if (backgroundView_ && backgroundView_->superview() == contentView_) {
    contentView_->insertSubviewAbove(scrollView_, backgroundView_.get());
  } else {
    contentView_->insertSubviewAt(scrollView_, 0);
  }
  // With the recognizers on contentView_, touches anywhere in the content view drive the scroll
  // view.
  contentView_->addGestureRecognizer(scrollView_->pinchGestureRecognizer());
  contentView_->addGestureRecognizer(scrollView_->panGestureRecognizer());
  updateVisibleAnnotations();
  // The new tree takes on the map's current rotation.
  rotateMapWithDegreeWithoutAnimation(currentMapDegree_);
}

// A new size keeps the map's centre: the scroll view follows the view
// unrotated, then the rotation is applied again.
void DZMapView::layoutSubviews() {
  View::layoutSubviews();
  if (!scrollView_ || !contentView_) return;
  const g::Size size = bounds().size;
  // When the size is unchanged, the camera is left alone during ordinary layout passes.
  if (scrollView_->bounds().size == size) return;
  const double degree = currentMapDegree_;
  // Rotation is removed first, so the centre is read and the frame is set in unrotated space. It
  // is restored afterwards.
  rotateMapWithDegreeWithoutAnimation(0);
  const DZMapPoint centre = centerMapPoint();
  const g::Rect inner{{0, 0}, size};
  if (backgroundView_) backgroundView_->setFrame(inner);
  scrollView_->setFrame(inner);
  // The internal setter is used, so a resize neither counts as a programmatic move nor drops the
  // tracking mode.
  internalSetCenterMapPoint(centre, false);
  rotateMapWithDegreeWithoutAnimation(degree);
}

// ---- Sources ----

std::vector<std::shared_ptr<DZDataSource>> DZMapView::dataSources() const { return container_->dataSources(); }

std::shared_ptr<DZDataSource> DZMapView::dataSource() const {
  auto sources = container_->dataSources();
  // This is the first source, or nullptr when the container holds none.
  return sources.empty() ? nullptr : sources.front();
}

// The container's combined range passes through the tile-source setters. For example, a minimum of
// 3 and a maximum of 18 give minZoomLevel 2.01 and maxZoomLevel 18.
void DZMapView::applyContainerZoomRange() {
  setTileSourcesMinZoom(container_->minZoom());
  setTileSourcesMaxZoom(container_->maxZoom());
}

void DZMapView::setDataSource(std::shared_ptr<DZDataSource> source) {
  // The views are not detached here. addDataSource then sees a count of 1 and calls createMapView,
  // which rebuilds every view.
  container_->removeAllDataSources();
  addDataSource(std::move(source));
}

void DZMapView::setDataSources(const std::vector<std::shared_ptr<DZDataSource>>& sources) {
  const DZMapPoint centre = centerMapPoint();
  // When the container rejects the list, the views and camera stay as they were.
  if (!container_->setDataSources(sources)) return;
  applyContainerZoomRange();
  // This re-applies the current level under the container's new limits.
  setZoomLevel(zoomLevel_);
  createMapView();
  setCenterMapPoint(centre);
}

void DZMapView::addDataSource(std::shared_ptr<DZDataSource> source) {
  addDataSourceAtIndex(std::move(source), DZDataSourceContainer::kAppend);
}

void DZMapView::addDataSourceAtIndex(std::shared_ptr<DZDataSource> source, std::size_t index) {
  // Null sources and sources already present are ignored. The comparison is by pointer identity.
  if (!source) return;
  for (const auto& existing : container_->dataSources()) {
    if (existing == source) return;
  }
  const DZMapPoint centre = centerMapPoint();
  if (!container_->addDataSourceAtIndex(source, index)) return;
  applyContainerZoomRange();
  setZoomLevel(zoomLevel_);
  // The first source builds the whole tree. Any later source adds only its own view.
  if (container_->countOfDataSources() == 1) {
    createMapView();
  } else {
    auto view = makeTiledLayerView(source);
    // kAppend, or any index past the end, appends. Any other index inserts at the same place in
    // both the vector and the superview.
    if (index >= tiledLayerViews_.size()) {
      tiledLayerViews_.push_back(view);
      tiledLayersSuperview_->addSubview(view);
    } else {
      tiledLayerViews_.insert(tiledLayerViews_.begin() + static_cast<std::ptrdiff_t>(index), view);
      tiledLayersSuperview_->insertSubviewAt(view, index);
    }
  }
  setCenterMapPoint(centre);
}

void DZMapView::removeDataSource(const std::shared_ptr<DZDataSource>& source) {
  const DZMapPoint centre = centerMapPoint();
  container_->removeDataSource(source);
  // The duplicate check on adding means at most one view matches, so the loop stops at the first.
  for (auto it = tiledLayerViews_.begin(); it != tiledLayerViews_.end(); ++it) {
    if ((*it)->dataSource() == source) {
      (*it)->setMapView(nullptr);
      (*it)->removeFromSuperview();
      tiledLayerViews_.erase(it);
      break;
    }
  }
  setCenterMapPoint(centre);
}

void DZMapView::removeDataSourceAtIndex(std::size_t index) {
  const DZMapPoint centre = centerMapPoint();
  container_->removeDataSourceAtIndex(index);
  if (index < tiledLayerViews_.size()) {
    tiledLayerViews_[index]->setMapView(nullptr);
    tiledLayerViews_[index]->removeFromSuperview();
    tiledLayerViews_.erase(tiledLayerViews_.begin() + static_cast<std::ptrdiff_t>(index));
  }
  setCenterMapPoint(centre);
}

void DZMapView::moveDataSourceAtIndex(std::size_t from, std::size_t to) {
  // Equal indices, or a source index past the container's end, leave everything unchanged.
  if (from == to || from >= container_->countOfDataSources()) return;
  const DZMapPoint centre = centerMapPoint();
  container_->moveDataSourceAtIndex(from, to);
  // The views are exchanged only when both indices have one.
  if (from < tiledLayerViews_.size() && to < tiledLayerViews_.size()) {
    std::swap(tiledLayerViews_[from], tiledLayerViews_[to]);
    tiledLayersSuperview_->exchangeSubviewAt(from, to);
  }
  setCenterMapPoint(centre);
}

void DZMapView::setHiddenForDataSource(bool hidden, const std::shared_ptr<DZDataSource>& source) {
  const auto sources = container_->dataSources();
  // The container index is used as the view index, because views follow container order. An
  // unknown source does nothing.
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (sources[i] == source) {
      setHiddenForDataSourceAtIndex(hidden, i);
      return;
    }
  }
}

void DZMapView::setHiddenForDataSourceAtIndex(bool hidden, std::size_t index) {
  // An out-of-range index is ignored. Hiding affects only that source's layer.
  if (index < tiledLayerViews_.size()) tiledLayerViews_[index]->setHidden(hidden);
}

void DZMapView::reloadDataSource(const std::shared_ptr<DZDataSource>& source) {
  for (const auto& view : tiledLayerViews_) {
    if (view->dataSource() == source) {
      // Only the first view drawing this source is reloaded.
      view->reload();
      return;
    }
  }
}

void DZMapView::reloadDataSourceAtIndex(std::size_t index) {
  if (index < tiledLayerViews_.size()) tiledLayerViews_[index]->reload();
}

std::shared_ptr<DZDataCacheProtocol> DZMapView::dataCache() const {
  // The mutex lets this pointer be read off the main thread while setDataCache replaces it.
  std::lock_guard lock(dataCacheMutex_);
  return dataCache_;
}

void DZMapView::setDataCache(std::shared_ptr<DZDataCacheProtocol> cache) {
  {
    std::lock_guard lock(dataCacheMutex_);
    dataCache_ = std::move(cache);
  }
  // The views are refreshed after the lock is released, so the lock covers only the pointer swap.
  refreshTiledLayerViews();
}

void DZMapView::refreshTiledLayerViews() {
  for (const auto& view : tiledLayerViews_) view->refreshFromMapView();
}

void DZMapView::removeAllCachedImages() {
  if (auto cache = dataCache()) cache->removeAllCachedImages();
}

float DZMapView::tileSourcesMinZoom() const { return container_->minZoom(); }
float DZMapView::tileSourcesMaxZoom() const { return container_->maxZoom(); }
// For example, zoom 3 gives 2.01, and 3.2 gives ceil 4 minus 0.99, which is 3.01.
void DZMapView::setTileSourcesMinZoom(float zoom) { setMinZoomLevel(std::ceil(zoom) - 0.99); }
// For example, 18.7 gives 18.
void DZMapView::setTileSourcesMaxZoom(float zoom) { setMaxZoomLevel(std::floor(zoom)); }
// For example, 10.14528 gives 11.
double DZMapView::tileSourcesZoom() const { return std::ceil(zoomLevel_); }

void DZMapView::setTileSourcesZoom(double zoom) {
  zoomLevel_ = normalizeZoomLevel(zoom);
  setZoomLevel(normalizeZoomLevel(zoomLevel_));
}

// ---- Switches ----

void DZMapView::setScrollEnabled(bool enabled) {
  // The value is stored so that createMapView can apply it to a new scroll view.
  scrollEnabled_ = enabled;
  if (scrollView_) scrollView_->setScrollEnabled(enabled);
}

std::string DZMapView::description() const {
  const g::Rect b = bounds();
  // Before the scroll view exists, the centre prints as zeros. Longitude is printed before
  // latitude.
  const LocationCoordinate2D c = scrollView_ ? centerCoordinate() : LocationCoordinate2D{};
  // snprintf truncates any text longer than 255 characters.
  char text[256];
  std::snprintf(text, sizeof text, "MapView 2D at {%.0f,%.0f}-{%.0fx%.0f}, center :{%f, %f}", b.origin.x, b.origin.y,
                b.size.width, b.size.height, c.longitude, c.latitude);
  return text;
}

void DZMapView::setAnnotationLayer(std::shared_ptr<DZAnnotationLayer> layer) {
  // The old container view leaves the tree before the pointer is replaced.
  if (annotationContainerView_) annotationContainerView_->removeFromSuperview();
  annotationLayer_ = std::move(layer);
  annotationContainerView_ = annotationLayer_ ? annotationLayer_->containerView() : nullptr;
  // Without a scroll view, the view is only stored, and createMapView adds it later.
  if (annotationContainerView_ && scrollView_) {
    annotationContainerView_->setFrame({{0, 0}, scrollView_->contentSize()});
    scrollView_->addSubview(annotationContainerView_);
  }
}

void DZMapView::setOverlayLayer(std::shared_ptr<DZOverlayLayer> layer) {
  if (overlayView_) overlayView_->removeFromSuperview();
  overlayLayer_ = std::move(layer);
  overlayView_ = overlayLayer_ ? overlayLayer_->overlayView() : nullptr;
  // The overlay goes below the tiled layers, matching createMapView. Without a content view it
  // waits for that rebuild.
  if (overlayView_ && scrollContentView_) {
    overlayView_->layer()->setZPosition(kOverlayZPosition);
    scrollContentView_->insertSubviewBelow(overlayView_, tiledLayersSuperview_.get());
  }
}

void DZMapView::setUserLocating(std::shared_ptr<DZUserLocating> locating) { userLocating_ = std::move(locating); }
// Without a locating component, this is false and the tracking mode is 0.
bool DZMapView::isShowsUserLocation() const { return userLocating_ && userLocating_->showsUserLocation(); }
int DZMapView::userTrackingMode() const { return userLocating_ ? userLocating_->userTrackingMode() : 0; }

void DZMapView::decreaseUserTrackingMode() {
  if (userLocating_) userLocating_->decreaseUserTrackingMode();
}

void DZMapView::updateVisibleAnnotations() {
  // The accumulated pan delta restarts from zero at each annotation update.
  accumulatedDelta_ = {0, 0};
  if (annotationLayer_) annotationLayer_->updateVisibleAnnotations();
}

DZMapViewDelegate* DZMapViewDelegateAnswering(const DZMapView* mapView, DZMapViewDelegateCallback callback) {
  DZMapViewDelegate* delegate = mapView ? mapView->delegate() : nullptr;
  return delegate && delegate->answers(callback) ? delegate : nullptr;
}

void DZMapView::updateHeadingForDeviceOrientation() {
  using platform::device::HeadingOrientation;
  // The user-locating component's manager is preferred, and the map's own manager is the fallback.
  platform::device::LocationManager* manager = userLocating_ ? userLocating_->locatingManager() : nullptr;
  if (!manager) manager = locationManager_.get();
  if (!manager) return;
  // Headings are measured against the device, the status bar against the
  // interface, and the two name their landscapes from opposite sides: the
  // interface shown LandscapeRight is a device turned LandscapeLeft (its top
  // to the left).
  HeadingOrientation heading = HeadingOrientation::Portrait;
  switch (ui::Application::sharedApplication().statusBarOrientation()) {
    case ui::InterfaceOrientation::PortraitUpsideDown:
      heading = HeadingOrientation::PortraitUpsideDown;
      break;
    case ui::InterfaceOrientation::LandscapeLeft:
      heading = HeadingOrientation::LandscapeRight;
      break;
    case ui::InterfaceOrientation::LandscapeRight:
      heading = HeadingOrientation::LandscapeLeft;
      break;
    // Portrait, and any other orientation, keep the Portrait heading.
    default:
      break;
  }
  manager->setHeadingOrientation(heading);
}

void DZMapView::didReceiveMemoryWarning() {
  // The cache goes first, then the sources, and a missing cache is skipped.
  if (auto cache = dataCache()) cache->didReceiveMemoryWarning();
  container_->didReceiveMemoryWarning();
}

}  // namespace courier::map

/*
 * Connects a map view, its annotation store and a location manager so that the device position
 * appears as the DZUserLocation annotation and, in the follow modes, steers the map. attach builds
 * the object, picks a location manager and registers the object with the map. setShowsUserLocation
 * starts or stops the manager and makes this object its delegate, and the manager then calls back
 * with locations, headings and errors. Each accepted fix stores the location, re-adds the
 * annotation when it is not visible, resizes the accuracy ring, recentres the map while tracking
 * and informs the map delegate. The map view is held weakly, so every path locks it and copes with
 * it being gone.
 */
#include "map/annotations/dz_map_user_location.h"

#include <cmath>

#include "map/annotations/dz_user_location_view.h"

namespace courier::map {

namespace g = platform::graphics;
namespace device = platform::device;

// The constructor is private, so this is the only way to build one. A shared_ptr is needed because
// the map receives it through setUserLocating.
std::shared_ptr<DZMapUserLocation> DZMapUserLocation::attach(
    const std::shared_ptr<DZMapView>& mapView, std::shared_ptr<DZMapAnnotations> annotations,
    std::shared_ptr<device::LocationManager> locationManager) {
  std::shared_ptr<DZMapUserLocation> self(new DZMapUserLocation());
  self->mapView_ = mapView;
  self->annotations_ = std::move(annotations);
  // The manager is the given one, else the map's, else a new one, so locationManager_ is never
  // null; the destructor and the pass-throughs rely on that.
  if (!locationManager && mapView) locationManager = mapView->locationManager();
  self->locationManager_ = locationManager ? std::move(locationManager) : device::LocationManager::create();
  if (mapView) mapView->setUserLocating(self);
  return self;
}

DZMapUserLocation::DZMapUserLocation() { userLocation_->setTitle(std::string(kDZUserLocationTitle)); }

DZMapUserLocation::~DZMapUserLocation() {
  // The manager may be the map view's own, so its delegate is cleared only while it still points
  // at this object.
  if (locationManager_->delegate() == this) locationManager_->setDelegate(nullptr);
}

void DZMapUserLocation::setShowsUserLocation(bool shows) {
  // Repeated calls are no-ops, so each start or stop callback fires once per real change.
  if (shows == showsUserLocation_) return;
  showsUserLocation_ = shows;
  auto map = mapView_.lock();
  if (shows) {
    if (auto* d = DZMapViewDelegateAnswering(map.get(), DZMapViewDelegateCallback::WillStartLocatingUser); d && map) {
      d->mapViewWillStartLocatingUser(*map);
    }
    locationManager_->setDelegate(this);
    // Authorization is requested only while it is undecided.
    if (locationManager_->authorizationStatus() == device::AuthorizationStatus::NotDetermined) {
      locationManager_->requestAlwaysAuthorization();
      locationManager_->requestWhenInUseAuthorization();
    }
    locationManager_->startUpdatingLocation();
    // Heading updates run only in FollowWithHeading; setUserTrackingMode starts and stops them
    // when the mode changes.
    if (trackingMode_ == DZUserTrackingModeFollowWithHeading) locationManager_->startUpdatingHeading();
    userLocation_->setUpdating(true);
    return;
  }
  // The delegate is cleared first, so the manager no longer calls back while showing is torn down.
  locationManager_->setDelegate(nullptr);
  locationManager_->stopUpdatingLocation();
  locationManager_->stopUpdatingHeading();
  userLocation_->setHeading(std::nullopt);
  userLocation_->setUpdating(false);
  // Only the heading mode rotates the map, so only that mode needs the rotation put back to north.
  // trackingMode_ itself is left unchanged.
  if (trackingMode_ == DZUserTrackingModeFollowWithHeading) resetUserLocationHeading();
  // With the annotation removed, the next accepted fix adds it again through
  // locationManagerDidUpdateToLocation.
  if (annotations_) annotations_->manager().removeAnnotation(userLocation_, false);
  if (auto* d =
          DZMapViewDelegateAnswering(map.get(), DZMapViewDelegateCallback::DidStopLocatingUser); d && map) d->mapViewDidStopLocatingUser(*map);
}

void DZMapUserLocation::setUserTrackingMode(int mode, bool animated) {
  // Without a compass, mode 2 falls back to 1. If the mode is already 1, the call then returns
  // with nothing changed.
  if (mode == DZUserTrackingModeFollowWithHeading && !locationManager_->headingAvailable()) {
    mode = DZUserTrackingModeFollow;
  }
  // The unsigned cast turns negatives into huge values, so a single compare rejects anything
  // outside 0...2; for example, -1 is rejected.
  if (static_cast<unsigned>(mode) > 2 || mode == trackingMode_) return;
  if (trackingMode_ == DZUserTrackingModeFollowWithHeading && showsUserLocation_) resetUserLocationHeading();
  trackingMode_ = mode;
  auto map = mapView_.lock();
  if (mode != DZUserTrackingModeNone) {
    // trackingMode_ is already set, so in heading mode this call also starts heading updates.
    if (!showsUserLocation_) setShowsUserLocation(true);
    // The map centres on the last known fix at once; without one, the first fix does it.
    if (userLocation_->location() && map) {
      const auto& c = userLocation_->location()->coordinate;
      map->followCenterMapPoint(DZCoordinateToMapPoint({c.latitude, c.longitude}), animated);
    }
  }
  if (mode == DZUserTrackingModeFollowWithHeading) {
    locationManager_->startUpdatingHeading();
  } else {
    // Every non-heading mode drops the stored heading, so no stale value remains.
    locationManager_->stopUpdatingHeading();
    userLocation_->setHeading(std::nullopt);
  }
  if (auto* d = DZMapViewDelegateAnswering(map.get(), DZMapViewDelegateCallback::DidChangeUserTrackingMode); d && map) {
    d->mapViewDidChangeUserTrackingMode(*map, mode, animated);
  }
}

void DZMapUserLocation::decreaseUserTrackingMode() {
  if (showsUserLocation_ && trackingMode_ != DZUserTrackingModeNone) setUserTrackingMode(DZUserTrackingModeNone);
}

bool DZMapUserLocation::isUserLocationVisible() const {
  // The user location counts as visible only when the store has a view for the annotation and that
  // view reports itself visible.
  if (!showsUserLocation_ || !annotations_) return false;
  auto view = annotations_->viewForAnnotation(userLocation_);
  return view && view->isVisible();
}

bool DZMapUserLocation::userLocationPoint(g::Point* point) const {
  auto map = mapView_.lock();
  // Returns false and leaves *point untouched when the map is gone or there is no fix yet. A null
  // point just tests availability.
  if (!map || !userLocation_->location()) return false;
  const auto& c = userLocation_->location()->coordinate;
  if (point) *point = map->convertCoordinateToPointToView({c.latitude, c.longitude}, map.get());
  return true;
}

void DZMapUserLocation::locationManagerDidUpdateToLocation(device::LocationManager&, const device::Location& location,
                                                           const std::optional<device::Location>&) {
  // Fixes are ignored while hidden, and a negative horizontal accuracy marks a fix as invalid.
  if (!showsUserLocation_ || location.horizontalAccuracy < 0) return;
  userLocation_->setLocation(location);
  if (!isUserLocationVisible() && annotations_) annotations_->addAnnotation(userLocation_);
  updateUserLocationView(false);
  if (trackingMode_ != DZUserTrackingModeNone) {
    if (auto map = mapView_.lock()) {
      const auto& c = userLocation_->location()->coordinate;
      map->followCenterMapPoint(DZCoordinateToMapPoint({c.latitude, c.longitude}), false);
    }
  }
  // true tells the delegate this is a location update rather than a heading one.
  notifyDelegate(true);
}

void DZMapUserLocation::updateUserLocationView(bool animated) {
  if (!userLocation_->location()) return;
  const auto& c = userLocation_->location()->coordinate;
  // The annotation moves even when the early return below skips the ring.
  userLocation_->setCoordinate({c.latitude, c.longitude});
  auto map = mapView_.lock();
  auto view = annotations_ ? std::dynamic_pointer_cast<DZUserLocationView>(annotations_->viewForAnnotation(userLocation_))
                           : nullptr;
  if (!map || !view) return;
  // zoomScale is 2^(zoom−20). At zoom 18 it is 0.25, so a DZMetersPerMapPointAtLatitude value of
  // 0.25 gives 1 metre per point, and a 10 m accuracy gives a ring 20 points across.
  const double zoomScale = std::pow(2.0, map->zoomLevel() - 20);
  const double metersPerPoint = DZMetersPerMapPointAtLatitude(c.latitude) / zoomScale;
  view->updateAccuracyRing(2 * userLocation_->location()->horizontalAccuracy / metersPerPoint, animated,
                           map->animationDurationForMapScrollView());
}

void DZMapUserLocation::locationManagerDidUpdateHeading(device::LocationManager&, const device::Heading& heading) {
  // The negated compare also rejects NaN, zero and negative accuracy.
  if (!showsUserLocation_ || !(heading.headingAccuracy > 0)) return;
  userLocation_->setHeading(heading);
  updateUserLocationHeading();
  notifyDelegate(false);
}

void DZMapUserLocation::updateUserLocationHeading() {
  if (!showsUserLocation_ || trackingMode_ != DZUserTrackingModeFollowWithHeading || !userLocation_->heading()) return;
  if (auto view = std::dynamic_pointer_cast<DZUserLocationView>(annotations_->viewForAnnotation(userLocation_))) {
    view->showHeadingIndicator(true);
  }
  // A compass knows true north only once there is a position (-1 before):
  // the map waits for it rather than turning by the unknown value.
  const double trueHeading = userLocation_->heading()->trueHeading;
  if (trueHeading < 0) return;
  // The map turns opposite to the heading; for example, a heading of 90 gives a rotation of −90.
  if (auto map = mapView_.lock()) map->followMapRotation(-trueHeading, true, kDZUserLocationHeadingDuration);
}

void DZMapUserLocation::resetUserLocationHeading() {
  if (auto view = std::dynamic_pointer_cast<DZUserLocationView>(annotations_->viewForAnnotation(userLocation_))) {
    view->showHeadingIndicator(false);
  }
  if (auto map = mapView_.lock()) map->followMapRotation(0, true, kDZUserLocationHeadingDuration);
}

void DZMapUserLocation::notifyDelegate(bool updatingLocation) {
  auto map = mapView_.lock();
  if (!map) return;
  // At most one callback fires: the one carrying updatingLocation is preferred, and the plain one
  // is used only when the first gets no answer.
  if (auto* d = DZMapViewDelegateAnswering(map.get(), DZMapViewDelegateCallback::DidUpdateUserLocationUpdating)) {
    d->mapViewDidUpdateUserLocationUpdatingLocation(*map, *userLocation_, updatingLocation);
  } else if (auto* d2 = DZMapViewDelegateAnswering(map.get(), DZMapViewDelegateCallback::DidUpdateUserLocation)) {
    d2->mapViewDidUpdateUserLocation(*map, *userLocation_);
  }
}

void DZMapUserLocation::updateUserLocationRepresentation(const DZUserLocationRepresentation* representation) {
  auto view = annotations_ ? std::dynamic_pointer_cast<DZUserLocationView>(annotations_->viewForAnnotation(userLocation_))
                           : nullptr;
  // Delegate-supplied views of other types are left unchanged.
  if (view) view->updateRepresentation(representation);
}

void DZMapUserLocation::locationManagerDidFailWithError(device::LocationManager&, const platform::base::Error& error) {
  // Without an analytics object set, the shared instance receives the log.
  const std::shared_ptr<DZAnalytics> analytics = analytics_ ? analytics_ : DZAnalytics::sharedInstance();
  analytics->logInfo(error.description(), kDZLocationFailedLogName, DZLogTypeError);
  auto map = mapView_.lock();
  // A failure only logs and notifies; updates keep running and the annotation stays.
  if (auto* d = DZMapViewDelegateAnswering(map.get(), DZMapViewDelegateCallback::DidFailToLocateUser); d && map) {
    d->mapViewDidFailToLocateUserWithError(*map, error);
  }
}

}  // namespace courier::map

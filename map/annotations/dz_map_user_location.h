#pragma once

// DZMapUserLocation: the map view's user-location operations. It drives the
// map view's location manager (the platform's: GeoClue2, a track player, or
// a scripted source in tests), becoming its delegate while showing, and the DZUserLocation annotation; the first good fix
// adds the annotation (its view is a DZUserLocationView7 unless the map
// delegate gives one), later fixes move it and size its accuracy ring, and
// the tracking modes keep the map centred on it (and turned to the heading).
// Location failures are logged to the analytics log as errors. Main thread. The map view owns it; it holds the map view weakly.

#include <memory>

#include "map/annotations/dz_map_annotations.h"
#include "map/annotations/dz_user_location.h"
#include "map/annotations/dz_user_location_view.h"
#include "map/services/dz_analytics.h"
#include "map/core/dz_map_view.h"
#include "platform/device/location_manager.h"

namespace courier::map {

enum DZUserTrackingMode : int {
  DZUserTrackingModeNone = 0,
  DZUserTrackingModeFollow = 1,
  DZUserTrackingModeFollowWithHeading = 2,
};

inline constexpr double kDZUserLocationHeadingDuration = 0.1;
// The user location's title, shown in its callout.
inline constexpr const char* kDZUserLocationTitle = "当前位置";
inline constexpr const char* kDZLocationFailedLogName = "LOCATION_FAILED_ERROR";

class DZMapUserLocation : public DZUserLocating, public platform::device::LocationManagerDelegate {
 public:
  // `locationManager`: the map view's own when not given.
  static std::shared_ptr<DZMapUserLocation> attach(
      const std::shared_ptr<DZMapView>& mapView, std::shared_ptr<DZMapAnnotations> annotations,
      std::shared_ptr<platform::device::LocationManager> locationManager = nullptr);
  ~DZMapUserLocation() override;

  bool showsUserLocation() const override { return showsUserLocation_; }
  void setShowsUserLocation(bool shows);
  int userTrackingMode() const override { return trackingMode_; }
  void setUserTrackingMode(int mode, bool animated = false);
  const std::shared_ptr<DZUserLocation>& userLocation() const { return userLocation_; }
  bool isUserLocationVisible() const;
  platform::device::LocationManager& locationManager() const { return *locationManager_; }
  // Restyles the user-location view, when it is one of ours.
  void updateUserLocationRepresentation(const DZUserLocationRepresentation* representation);
  // Pass-throughs to the location manager.
  double distanceFilter() const { return locationManager_->distanceFilter(); }
  void setDistanceFilter(double meters) { locationManager_->setDistanceFilter(meters); }
  double desiredAccuracy() const { return locationManager_->desiredAccuracy(); }
  void setDesiredAccuracy(double meters) { locationManager_->setDesiredAccuracy(meters); }
  double headingFilter() const { return locationManager_->headingFilter(); }
  void setHeadingFilter(double degrees) { locationManager_->setHeadingFilter(degrees); }
  bool pausesLocationUpdatesAutomatically() const { return locationManager_->pausesLocationUpdatesAutomatically(); }
  void setPausesLocationUpdatesAutomatically(bool pauses) {
    locationManager_->setPausesLocationUpdatesAutomatically(pauses);
  }
  // The log location failures go to (the shared one unless set).
  void setAnalytics(std::shared_ptr<DZAnalytics> analytics) { analytics_ = std::move(analytics); }

  // DZUserLocating
  bool userLocationPoint(platform::graphics::Point* point) const override;
  void decreaseUserTrackingMode() override;
  void updateUserLocationView(bool animated) override;
  platform::device::LocationManager* locatingManager() const override { return locationManager_.get(); }

  // LocationManagerDelegate
  void locationManagerDidUpdateToLocation(platform::device::LocationManager&,
                                          const platform::device::Location& newLocation,
                                          const std::optional<platform::device::Location>& oldLocation) override;
  void locationManagerDidUpdateHeading(platform::device::LocationManager&,
                                       const platform::device::Heading& heading) override;
  void locationManagerDidFailWithError(platform::device::LocationManager&, const platform::base::Error& error) override;

 private:
  DZMapUserLocation();
  void updateUserLocationHeading();
  void resetUserLocationHeading();
  void notifyDelegate(bool updatingLocation);

  std::weak_ptr<DZMapView> mapView_;
  std::shared_ptr<DZMapAnnotations> annotations_;
  std::shared_ptr<platform::device::LocationManager> locationManager_;
  std::shared_ptr<DZUserLocation> userLocation_ = std::make_shared<DZUserLocation>();
  bool showsUserLocation_ = false;
  int trackingMode_ = DZUserTrackingModeNone;
  std::shared_ptr<DZAnalytics> analytics_;
};

}  // namespace courier::map

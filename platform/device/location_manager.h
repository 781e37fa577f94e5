#pragma once

// The location manager: starts and stops position and heading updates from
// the machine's location source and reports them, filtered by distance and
// heading change, to its delegate on the main thread. A sensor's headings
// are turned to the heading orientation, and a compass's true heading is its
// magnetic one corrected by the magnetic declination where the device last
// was (unknown, -1, before the first position). A course (a true heading
// without a magnetic one) is the direction of travel and is never turned.
//
// With no source (no GeoClue, no recorded track, nothing installed) the
// status is Denied and starting updates reports LocationErrorCode::Denied to
// the delegate; no position is ever made up.
//
// Thread affinity: main thread only (made, used and destroyed there). The
// delegate is not owned; clear it before it goes. Reports already queued
// when the manager or the delegate goes are dropped.

#include <memory>
#include <optional>

#include "platform/base/error.h"
#include "platform/device/location.h"
#include "platform/device/location_source.h"

namespace platform::device {

class LocationManager;

// Every method is optional.
class LocationManagerDelegate {
 public:
  virtual ~LocationManagerDelegate() = default;
  // A new position that passed the distance filter, with the previous one
  // delivered (none for the first).
  virtual void locationManagerDidUpdateToLocation(LocationManager&, const Location& newLocation,
                                                  const std::optional<Location>& oldLocation) {
    (void)newLocation;
    (void)oldLocation;
  }
  virtual void locationManagerDidUpdateHeading(LocationManager&, const Heading&) {}
  virtual void locationManagerDidFailWithError(LocationManager&, const base::Error&) {}
  virtual void locationManagerDidChangeAuthorizationStatus(LocationManager&, AuthorizationStatus) {}
};

class LocationManager : public std::enable_shared_from_this<LocationManager> {
 public:
  // Makes the source (makeLocationSource()) at once.
  static std::shared_ptr<LocationManager> create();
  ~LocationManager();
  LocationManager(const LocationManager&) = delete;
  LocationManager& operator=(const LocationManager&) = delete;

  LocationManagerDelegate* delegate() const { return delegate_; }
  void setDelegate(LocationManagerDelegate* delegate) { delegate_ = delegate; }

  AuthorizationStatus authorizationStatus() const;
  bool locationServicesEnabled() const { return source_ != nullptr; }
  bool headingAvailable() const;
  void requestWhenInUseAuthorization();
  void requestAlwaysAuthorization();

  // Metres a new position must be from the last delivered one
  // (kDistanceFilterNone: every position).
  double distanceFilter() const { return distanceFilter_; }
  void setDistanceFilter(double metres);
  double desiredAccuracy() const { return desiredAccuracy_; }
  void setDesiredAccuracy(double metres);
  // Degrees a heading must turn from the last delivered one
  // (kHeadingFilterNone: every heading). Default 1.
  double headingFilter() const { return headingFilter_; }
  void setHeadingFilter(double degrees) { headingFilter_ = degrees; }
  HeadingOrientation headingOrientation() const { return headingOrientation_; }
  void setHeadingOrientation(HeadingOrientation orientation) { headingOrientation_ = orientation; }
  // Kept for callers; a desktop does not pause updates by itself.
  bool pausesLocationUpdatesAutomatically() const { return pauses_; }
  void setPausesLocationUpdatesAutomatically(bool pauses) { pauses_ = pauses; }

  void startUpdatingLocation();
  void stopUpdatingLocation();
  void startUpdatingHeading();
  void stopUpdatingHeading();
  bool isUpdatingLocation() const { return updatingLocation_; }
  bool isUpdatingHeading() const { return updatingHeading_; }

  // The last delivered position and heading.
  const std::optional<Location>& location() const { return location_; }
  const std::optional<Heading>& heading() const { return heading_; }

 private:
  LocationManager() = default;
  void connectSource();
  void deliverLocation(const Location& location);
  void deliverHeading(const Heading& reported);
  Heading orientedHeading(Heading heading) const;
  void deliverFailure(const base::Error& error);
  void deliverAuthorization(AuthorizationStatus status);
  void failLater(base::Error error);

  std::unique_ptr<LocationSource> source_;
  LocationManagerDelegate* delegate_ = nullptr;
  double distanceFilter_ = kDistanceFilterNone;
  double desiredAccuracy_ = kLocationAccuracyBest;
  double headingFilter_ = 1;
  HeadingOrientation headingOrientation_ = HeadingOrientation::Portrait;
  bool pauses_ = true;
  bool updatingLocation_ = false;
  bool updatingHeading_ = false;
  std::optional<Location> location_;
  std::optional<Heading> heading_;
};

// LocationErrorDomain errors with a description.
base::Error makeLocationError(LocationErrorCode code, std::string description);

}  // namespace platform::device

/*
 * Bridges a LocationSource to the delegate. create() makes the manager and wires the source's
 * sink, whose reports hop to the main thread and reach the deliver methods only while the manager
 * still exists. The start and stop methods set the updating flags that gate every delivery.
 * deliverLocation and deliverHeading then apply the distance and heading filters against the last
 * delivered value before calling the delegate. Headings are first turned to the heading
 * orientation, and a compass's true heading needs the last delivered position, so true north for a
 * compass depends on location updates.
 */
#include "platform/device/location_manager.h"

#include <cmath>

#include "platform/device/magnetic_model.h"
#include "platform/threads/perform.h"

namespace platform::device {
namespace {

// Degrees to add to a heading taken along the top of the device in portrait
// to have it along the top of the device as held: the side that is up.
double orientationTurn(HeadingOrientation orientation) {
  // LandscapeLeft adds 90: a magnetic heading of 10 taken along the portrait top becomes 100.
  switch (orientation) {
    case HeadingOrientation::PortraitUpsideDown:
      return 180;
    case HeadingOrientation::LandscapeLeft:  // the top of the device to the left: its right side is up
      return 90;
    case HeadingOrientation::LandscapeRight:
      return 270;
    default:  // portrait, face up or down, unknown
      return 0;
  }
}

// Folds any angle into [0, 360): fmod keeps the sign, so -30 stays -30 and becomes 330, and 370
// gives 10.
double normalisedDegrees(double degrees) {
  const double d = std::fmod(degrees, 360.0);
  return d < 0 ? d + 360 : d;
}

// The heading the filter compares: true north where known.
double referenceOf(const Heading& heading) {
  // A negative trueHeading means it is unknown, so a compass heading with no position yet is
  // compared by its magnetic value.
  return heading.trueHeading >= 0 ? heading.trueHeading : heading.magneticHeading;
}

}  // namespace

base::Error makeLocationError(LocationErrorCode code, std::string description) {
  return base::Error(LocationErrorDomain, static_cast<std::int64_t>(code), std::move(description));
}

// connectSource runs only after the shared_ptr owns the manager, because weak_from_this() is empty
// inside the constructor and the sink's callbacks hold that weak pointer.
std::shared_ptr<LocationManager> LocationManager::create() {
  std::shared_ptr<LocationManager> manager(new LocationManager());
  manager->connectSource();
  return manager;
}

LocationManager::~LocationManager() {
  // Only updates that are running are stopped; the flags can be set only when source_ exists,
  // since the start methods check for it first.
  if (!source_) return;
  if (updatingLocation_) source_->stopLocation();
  if (updatingHeading_) source_->stopHeading();
}

void LocationManager::connectSource() {
  source_ = makeLocationSource();
  if (!source_) return;
  // Reports may come from any thread and after the manager has gone: each
  // hops to the main thread and checks the manager is still there.
  std::weak_ptr<LocationManager> weak = weak_from_this();
  // Wraps a delivery so it runs on the main thread and is dropped when the last shared_ptr to the
  // manager is gone by the time it runs.
  auto onMain = [weak](auto deliver) {
    threads::performOnMainThread(
        [weak, deliver] {
          if (auto self = weak.lock()) deliver(*self);
        },
        false);
  };
  LocationSource::Sink sink;
  sink.location = [onMain](const Location& l) { onMain([l](LocationManager& m) { m.deliverLocation(l); }); };
  sink.heading = [onMain](const Heading& h) { onMain([h](LocationManager& m) { m.deliverHeading(h); }); };
  sink.failure = [onMain](const base::Error& e) { onMain([e](LocationManager& m) { m.deliverFailure(e); }); };
  sink.authorizationChanged = [onMain](AuthorizationStatus s) {
    onMain([s](LocationManager& m) { m.deliverAuthorization(s); });
  };
  source_->setSink(std::move(sink));
  // The current hints are pushed to the new source; the setters forward later changes.
  source_->setDesiredAccuracy(desiredAccuracy_);
  source_->setDistanceFilter(distanceFilter_);
}

AuthorizationStatus LocationManager::authorizationStatus() const {
  // No source reads as Denied, which is also what startUpdatingLocation then reports.
  return source_ ? source_->authorizationStatus() : AuthorizationStatus::Denied;
}

bool LocationManager::headingAvailable() const { return source_ && source_->providesHeading(); }

void LocationManager::requestWhenInUseAuthorization() {
  if (source_) source_->requestAuthorization(false);
}

void LocationManager::requestAlwaysAuthorization() {
  if (source_) source_->requestAuthorization(true);
}

void LocationManager::setDistanceFilter(double metres) {
  distanceFilter_ = metres;
  if (source_) source_->setDistanceFilter(metres);
}

void LocationManager::setDesiredAccuracy(double metres) {
  desiredAccuracy_ = metres;
  if (source_) source_->setDesiredAccuracy(metres);
}

// Failures found by the start methods take the same main-thread path as the source's own failures,
// and are dropped if the manager goes first.
void LocationManager::failLater(base::Error error) {
  std::weak_ptr<LocationManager> weak = weak_from_this();
  threads::performOnMainThread(
      [weak, error] {
        if (auto self = weak.lock()) self->deliverFailure(error);
      },
      false);
}

void LocationManager::startUpdatingLocation() {
  if (!source_) {
    failLater(makeLocationError(LocationErrorCode::Denied, "No location service is available on this machine."));
    return;
  }
  const AuthorizationStatus status = source_->authorizationStatus();
  // NotDetermined is let through: the source is started, and the answer may come later through
  // authorizationChanged.
  if (status == AuthorizationStatus::Denied || status == AuthorizationStatus::Restricted) {
    failLater(makeLocationError(LocationErrorCode::Denied, "Location services are not allowed for this application."));
    return;
  }
  // A second start while running is a no-op, so the source is started once.
  if (updatingLocation_) return;
  updatingLocation_ = true;
  source_->startLocation();
}

void LocationManager::stopUpdatingLocation() {
  // Stopping while not running never touches source_, which may be null.
  if (!updatingLocation_) return;
  updatingLocation_ = false;
  source_->stopLocation();
}

void LocationManager::startUpdatingHeading() {
  if (!headingAvailable()) {
    failLater(makeLocationError(LocationErrorCode::HeadingFailure, "This machine has no heading source."));
    return;
  }
  if (updatingHeading_) return;
  updatingHeading_ = true;
  source_->startHeading();
}

void LocationManager::stopUpdatingHeading() {
  if (!updatingHeading_) return;
  updatingHeading_ = false;
  source_->stopHeading();
}

void LocationManager::deliverLocation(const Location& location) {
  // Reports after a stop, or with an invalid coordinate, are dropped without changing the last
  // position.
  if (!updatingLocation_ || !isValidCoordinate(location.coordinate)) return;
  // The first position always passes. A filter of zero or less lets every fix through. With 50
  // metres, a fix 30 metres from the last delivered one (not the last reported one) is dropped.
  if (location_ && distanceFilter_ > 0 &&
      distanceBetween(location_->coordinate, location.coordinate) < distanceFilter_) {
    return;
  }
  // The previous position is copied before location_ is overwritten so the delegate gets both.
  const std::optional<Location> previous = location_;
  location_ = location;
  if (delegate_) delegate_->locationManagerDidUpdateToLocation(*this, location, previous);
}

Heading LocationManager::orientedHeading(Heading heading) const {
  const double turn = orientationTurn(headingOrientation_);
  // Compass case, only a magnetic heading. Without a position, or where the model gives no
  // declination, the true heading stays -1. Example: magnetic 350, declination 15, portrait gives
  // 365, normalised to 5.
  if (heading.trueHeading < 0 && heading.magneticHeading >= 0) {
    // A compass: true north from the declination where the device last was.
    heading.trueHeading = -1;
    if (location_) {
      if (auto declination = magneticDeclination(location_->coordinate, location_->altitude, heading.timestamp)) {
        heading.trueHeading = normalisedDegrees(heading.magneticHeading + *declination + turn);
      }
    }
  } else if (heading.trueHeading >= 0 && heading.magneticHeading >= 0) {
    // A source giving both headings has its true one turned like the magnetic one.
    heading.trueHeading = normalisedDegrees(heading.trueHeading + turn);
  }
  // A true heading alone is a course (GeoClue's direction of travel): it is
  // already against north, whichever way the device is held.
  if (heading.magneticHeading >= 0) heading.magneticHeading = normalisedDegrees(heading.magneticHeading + turn);
  return heading;
}

void LocationManager::deliverHeading(const Heading& reported) {
  if (!updatingHeading_) return;
  const Heading heading = orientedHeading(reported);
  // The comparison is against the last delivered heading, so small turns add up until they pass
  // the filter; a filter of zero or less lets every heading through.
  if (heading_ && headingFilter_ > 0 && turnBetween(referenceOf(*heading_), referenceOf(heading)) < headingFilter_) {
    return;
  }
  heading_ = heading;
  if (delegate_) delegate_->locationManagerDidUpdateHeading(*this, heading);
}

void LocationManager::deliverFailure(const base::Error& error) {
  if (delegate_) delegate_->locationManagerDidFailWithError(*this, error);
}

void LocationManager::deliverAuthorization(AuthorizationStatus status) {
  if (delegate_) delegate_->locationManagerDidChangeAuthorizationStatus(*this, status);
}

}  // namespace platform::device

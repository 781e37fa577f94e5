/*
 * Shifts each device location by the coordinate offset before storing it, and keeps the
 * annotation's own coordinate behind a mutex so that reads from other threads see a whole value.
 * Each coordinate write is reported with its old and new values, and title and subtitle writes are
 * reported by key path.
 */
#include "map/annotations/dz_user_location.h"

#include "map/annotations/dz_coordinate_offset.h"

namespace courier::map {

LocationCoordinate2D DZUserLocation::offsetCoordinate(LocationCoordinate2D coordinate) {
  // The offset takes longitude first and returns named fields, so the result is rebuilt
  // latitude-first; an invalid shifted result falls back to the unshifted input.
  const DZOffsetCoordinate shifted = DZCoordinateOffset(coordinate.longitude, coordinate.latitude);
  const LocationCoordinate2D result{shifted.latitude, shifted.longitude};
  return LocationCoordinate2DIsValid(result) ? result : coordinate;
}

void DZUserLocation::setLocation(const std::optional<platform::device::Location>& location) {
  if (!location) return;
  // Only the coordinate of the copy is replaced; every other field of the location stays as given.
  platform::device::Location shifted = *location;
  const LocationCoordinate2D c =
      offsetCoordinate(LocationCoordinate2D{location->coordinate.latitude, location->coordinate.longitude});
  shifted.coordinate = platform::device::Coordinate{c.latitude, c.longitude};
  location_ = shifted;
}

LocationCoordinate2D DZUserLocation::coordinate() const {
  std::lock_guard lock(coordinateMutex_);
  return coordinate_;
}

void DZUserLocation::setCoordinate(LocationCoordinate2D coordinate) {
  LocationCoordinate2D old;
  {
    std::lock_guard lock(coordinateMutex_);
    old = coordinate_;
    coordinate_ = coordinate;
  }
  // The notification runs after the lock is released, so a listener that reads coordinate() does
  // not block on this non-recursive mutex.
  notifyCoordinateChange(old, coordinate);
}

void DZUserLocation::setTitle(std::optional<std::string> title) {
  title_ = std::move(title);
  notifyChange(kDZKeyPathTitle);
}

void DZUserLocation::setSubtitle(std::optional<std::string> subtitle) {
  subtitle_ = std::move(subtitle);
  notifyChange(kDZKeyPathSubtitle);
}

}  // namespace courier::map

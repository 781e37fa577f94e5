#pragma once

// DZUserLocation: the annotation standing for the device's own position.
// Every location it stores is first shifted by the coordinate offset; the
// annotation's coordinate is written separately by the map view. Main
// thread (the drawing threads only read the coordinate).

#include <mutex>
#include <optional>
#include <string>

#include "map/annotations/dz_annotation.h"
#include "map/annotations/dz_user_location_marker.h"
#include "platform/device/location.h"

namespace courier::map {

class DZUserLocation : public DZAnnotation, public DZUserLocationMarker {
 public:
  // The offset coordinate, or the input when the offset is not a valid coordinate.
  static LocationCoordinate2D offsetCoordinate(LocationCoordinate2D coordinate);

  // Keeps the previous location for an empty one; otherwise stores it with
  // its coordinate offset and everything else unchanged.
  void setLocation(const std::optional<platform::device::Location>& location);
  const std::optional<platform::device::Location>& location() const { return location_; }
  const std::optional<platform::device::Heading>& heading() const { return heading_; }
  void setHeading(std::optional<platform::device::Heading> heading) { heading_ = std::move(heading); }
  bool isUpdating() const { return updating_; }
  void setUpdating(bool updating) { updating_ = updating; }

  LocationCoordinate2D coordinate() const override;
  bool respondsToSetCoordinate() const override { return true; }
  void setCoordinate(LocationCoordinate2D coordinate) override;
  std::optional<std::string> title() const override { return title_; }
  void setTitle(std::optional<std::string> title);
  std::optional<std::string> subtitle() const override { return subtitle_; }
  void setSubtitle(std::optional<std::string> subtitle);

 private:
  bool updating_ = false;
  std::optional<platform::device::Location> location_;
  std::optional<platform::device::Heading> heading_;
  std::optional<std::string> title_;
  std::optional<std::string> subtitle_;
  mutable std::mutex coordinateMutex_;
  LocationCoordinate2D coordinate_{};
};

}  // namespace courier::map

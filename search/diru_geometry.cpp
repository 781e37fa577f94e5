/*
 * Builds, copies and describes the search client's point and polygon values. A point is made
 * through locationWithLatitude, which copy() reuses. A polygon's copy() walks its points in order
 * and copies each one, so the two polygons share no point objects.
 */
#include "search/diru_geometry.h"

#include "platform/base/strings.h"
#include "search/diru_description.h"

namespace courier::search {

using platform::base::formatString;

std::shared_ptr<DIruGeoPoint> DIruGeoPoint::locationWithLatitude(double latitude, double longitude) {
  auto point = std::make_shared<DIruGeoPoint>();
  point->latitude = latitude;
  point->longitude = longitude;
  return point;
}

std::shared_ptr<DIruGeoPoint> DIruGeoPoint::copy() const { return locationWithLatitude(latitude, longitude); }

std::string DIruGeoPoint::description() const { return formatString("{%f, %f}", latitude, longitude); }

std::shared_ptr<DIruGeoPolygon> DIruGeoPolygon::polygonWithPoints(DIruList<DIruGeoPoint> points) {
  auto polygon = std::make_shared<DIruGeoPolygon>();
  polygon->points = std::move(points);
  return polygon;
}

std::shared_ptr<DIruGeoPolygon> DIruGeoPolygon::copy() const {
  auto polygon = std::make_shared<DIruGeoPolygon>();
  polygon->points.emplace();
  if (points) {
    // A null entry stays null in the copy, so the copy keeps the same length and positions.
    for (const auto& point : *points) polygon->points->push_back(point ? point->copy() : nullptr);
  }
  return polygon;
}

std::string DIruGeoPolygon::description() const {
  return formatString("{points:[%@]}", describeList("Point", points, ":"));
}

}  // namespace courier::search

#pragma once

// The two geometry values of the search client: a point (latitude and
// longitude in degrees) and a polygon (its points in order). Both copy
// deeply. Created on any thread, then only read; no locking.

#include <memory>
#include <string>
#include <vector>

#include "platform/base/object.h"
#include "search/diru_values.h"

namespace courier::search {

class DIruGeoPoint : public platform::base::Object {
 public:
  static std::shared_ptr<DIruGeoPoint> locationWithLatitude(double latitude, double longitude);

  // A new point with the same coordinates.
  std::shared_ptr<DIruGeoPoint> copy() const;
  // "{%f, %f}": latitude, longitude.
  std::string description() const override;

  double latitude = 0;
  double longitude = 0;
};

class DIruGeoPolygon : public platform::base::Object {
 public:
  static std::shared_ptr<DIruGeoPolygon> polygonWithPoints(DIruList<DIruGeoPoint> points);

  // A new polygon holding a copy of each point, in order; an absent list
  // copies as an empty one.
  std::shared_ptr<DIruGeoPolygon> copy() const;
  std::string description() const override;

  DIruList<DIruGeoPoint> points;
};

}  // namespace courier::search

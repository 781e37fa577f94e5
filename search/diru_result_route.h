/*
 * Declares the result types of a route plan as plain Object subclasses with public fields and a
 * description override. A DIruRoute holds driving paths and transit options. Each path is a list
 * of steps, and each step carries its traffic (TMC) pieces and the cities it passes. A transit is
 * a list of segments, each joining an optional walking leg and an optional bus line with named
 * enter and exit points. The way point types pair an origin and a destination, each a name with
 * candidate POIs.
 */
#pragma once

// Result objects of a route plan: the route with its driving or walking
// paths (steps, traffic segments, cities passed) and its transits (segments
// of a walking leg and a bus line), and the way points. Plain data holders
// as described in diru_result_common.h.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/object.h"
#include "search/diru_geometry.h"
#include "search/diru_result_bus_geocode.h"
#include "search/diru_result_common.h"
#include "search/diru_result_poi.h"
#include "search/diru_values.h"

namespace courier::search {

class DIruTMC : public platform::base::Object {
 public:
  // The only factory in this file; the other types are filled field by field.
  static std::shared_ptr<DIruTMC> TMCWithLCode(DIruText lcode, std::int64_t distance, std::int64_t status);
  std::string description() const override;

  DIruText lcode;
  std::int64_t distance = 0;
  std::int64_t status = 0;
};

class DIruStep : public platform::base::Object {
 public:
  std::string description() const override;

  DIruText instruction;
  DIruText orientation;
  DIruText road;
  std::int64_t distance = 0;
  std::int64_t duration = 0;
  // Filled through decodePolyline only when the response step has a polyline; otherwise it stays
  // at its default.
  DIruText polyline;
  DIruText action;
  DIruText assistantAction;
  double tolls = 0;
  std::int64_t tollDistance = 0;
  DIruText tollRoad;
  DIruList<DIruTMC> tmcs;
  DIruList<DIruCity> cities;
};

class DIruPath : public platform::base::Object {
 public:
  std::string description() const override;

  std::int64_t distance = 0;
  std::int64_t duration = 0;
  DIruText strategy;
  DIruList<DIruStep> steps;
  double tolls = 0;
  std::int64_t tollDistance = 0;
};

class DIruWalking : public platform::base::Object {
 public:
  std::string description() const override;

  std::shared_ptr<DIruGeoPoint> origin;
  std::shared_ptr<DIruGeoPoint> destination;
  std::int64_t distance = 0;
  std::int64_t duration = 0;
  DIruList<DIruStep> steps;
};

class DIruSegment : public platform::base::Object {
 public:
  std::string description() const override;

  // walking is null when the response leg has no steps, and busline is null when the bus has no
  // lines, so a segment can have either, both or neither.
  std::shared_ptr<DIruWalking> walking;
  std::shared_ptr<DIruBusLine> busline;
  DIruText enterName;
  std::shared_ptr<DIruGeoPoint> enterLocation;
  DIruText exitName;
  std::shared_ptr<DIruGeoPoint> exitLocation;
};

class DIruTransit : public platform::base::Object {
 public:
  std::string description() const override;

  double cost = 0;
  std::int64_t duration = 0;
  bool nightflag = false;
  // walkingDistance is read from the response as a whole, not summed from the segments' walking
  // legs.
  std::int64_t walkingDistance = 0;
  DIruList<DIruSegment> segments;
};

class DIruRoute : public platform::base::Object {
 public:
  std::string description() const override;

  std::shared_ptr<DIruGeoPoint> origin;
  std::shared_ptr<DIruGeoPoint> destination;
  double taxiCost = 0;
  DIruList<DIruPath> paths;
  DIruList<DIruTransit> transits;
};

class DIruWPoint : public platform::base::Object {
 public:
  std::string description() const override;

  DIruText name;
  DIruList<DIruPOI> pois;
};

class DIruWayPoint : public platform::base::Object {
 public:
  std::string description() const override;

  std::shared_ptr<DIruWPoint> origin;
  std::shared_ptr<DIruWPoint> destination;
};

}  // namespace courier::search

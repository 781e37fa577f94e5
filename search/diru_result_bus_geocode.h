/*
 * A reverse geocode gathers one address component, which itself holds one street number, plus
 * lists of roads, road intersections and points of interest. A forward geocode is a flat address
 * with a location and a list of level names. A bus line points at stops in four single roles
 * (start, end, departure, arrival) and as an ordered list, while a stop lists the lines through
 * it.
 */
#pragma once

// Result objects of bus lines and stops, geocodes and reverse geocodes with
// their address parts, roads and road intersections. Plain data holders as
// described in diru_result_common.h. A stop's lines hold new stop objects,
// never the stop that holds them, so the graph has no cycles.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/object.h"
#include "search/diru_geometry.h"
#include "search/diru_result_poi.h"
#include "search/diru_values.h"

namespace courier::search {

// Declared ahead because DIruBusStop names it in its line list before its definition.
class DIruBusLine;

class DIruBusStop : public platform::base::Object {
 public:
  std::string description() const override;

  DIruText uid;
  DIruText name;
  std::int64_t sequence = 0;
  DIruText citycode;
  DIruText adcode;
  DIruText gridcode;
  std::shared_ptr<DIruGeoPoint> location;
  DIruText timestamp;
  DIruList<DIruBusLine> buslines;
};

class DIruBusLine : public platform::base::Object {
 public:
  std::string description() const override;

  DIruText uid;
  DIruText name;
  DIruText type;
  // The line's path as one text, unlike bounds, which is a list of points.
  DIruText polyline;
  DIruText citycode;
  DIruText gridcode;
  std::shared_ptr<DIruBusStop> startStop;
  std::shared_ptr<DIruBusStop> endStop;
  DIruText startTime;
  DIruText endTime;
  DIruText company;
  // Distance and prices are floats, while duration and counts are 64-bit integers.
  float distance = 0;
  std::int64_t duration = 0;
  float basicPrice = 0;
  float totalPrice = 0;
  DIruList<DIruGeoPoint> bounds;
  // Kept as its own count; nothing here ties it to the size of busStops.
  std::int64_t busStopsNum = 0;
  DIruList<DIruBusStop> busStops;
  std::shared_ptr<DIruBusStop> departureStop;
  std::shared_ptr<DIruBusStop> arrivalStop;
};

class DIruGeocode : public platform::base::Object {
 public:
  std::string description() const override;

  DIruText formattedAddress;
  DIruText province;
  DIruText city;
  DIruText district;
  DIruText township;
  DIruText neighborhood;
  DIruText building;
  DIruText adcode;
  std::shared_ptr<DIruGeoPoint> location;
  // A list of texts, not a single level.
  DIruTextList level;
};

class DIruStreetNumber : public platform::base::Object {
 public:
  std::string description() const override;

  DIruText street;
  DIruText number;
  std::shared_ptr<DIruGeoPoint> location;
  std::int64_t distance = 0;
  DIruText direction;
};

class DIruAddressComponent : public platform::base::Object {
 public:
  std::string description() const override;

  DIruText province;
  DIruText city;
  DIruText district;
  DIruText township;
  DIruText neighborhood;
  DIruText building;
  DIruText citycode;
  DIruText adcode;
  std::shared_ptr<DIruStreetNumber> streetNumber;
};

class DIruRoad : public platform::base::Object {
 public:
  std::string description() const override;

  DIruText uid;
  DIruText name;
  // Road and intersection distances are integers, unlike a bus line's float distance.
  std::int64_t distance = 0;
  DIruText direction;
  std::shared_ptr<DIruGeoPoint> location;
  DIruText citycode;
  DIruText width;
  DIruText type;
};

class DIruRoadInter : public platform::base::Object {
 public:
  std::string description() const override;

  std::int64_t distance = 0;
  DIruText direction;
  std::shared_ptr<DIruGeoPoint> location;
  DIruText firstId;
  DIruText firstName;
  DIruText secondId;
  DIruText secondName;
};

class DIruReGeocode : public platform::base::Object {
 public:
  std::string description() const override;

  DIruText formattedAddress;
  std::shared_ptr<DIruAddressComponent> addressComponent;
  DIruList<DIruRoad> roads;
  DIruList<DIruRoadInter> roadinters;
  DIruList<DIruPOI> pois;
};

}  // namespace courier::search

/*
 * Implements the description methods of the route result types, which render each object as a
 * brace-delimited key list through formatString, plus the TMCWithLCode factory. Text fields go
 * through describeText, and lists go through describeList with a singular label. Nested objects
 * such as geo points and way points are passed straight to %@. Integer fields print with %ld and
 * money fields with %.2f, so a toll of 12.5 reads as 12.50.
 */
#include "search/diru_result_route.h"

#include "platform/base/strings.h"
#include "search/diru_description.h"

namespace courier::search {

using platform::base::formatString;

// Builds a TMC in one call for the converters. lcode is taken by value and moved into the field,
// so passing an rvalue avoids a copy.
std::shared_ptr<DIruTMC> DIruTMC::TMCWithLCode(DIruText lcode, std::int64_t distance, std::int64_t status) {
  auto tmc = std::make_shared<DIruTMC>();
  tmc->lcode = std::move(lcode);
  tmc->distance = distance;
  tmc->status = status;
  return tmc;
}

std::string DIruTMC::description() const {
  return formatString("{lcode: %@, distance: %ld, status: %ld}", describeText(lcode), distance, status);
}

// The placeholders must stay in the same order as the arguments, so adding a field means editing
// both. Here cities print before tmcs, unlike the declaration order.
std::string DIruStep::description() const {
  return formatString(
      "{instruction: %@, orientation: %@, road: %@, distance: %ld, duration: %ld, polyline: %@, action: %@, "
      "assistantAction: %@, tolls: %.2f, tollDistance: %ld, tollRoad: %@, cities: [%@], tmcs: [%@]}",
      describeText(instruction), describeText(orientation), describeText(road), distance, duration,
      describeText(polyline), describeText(action), describeText(assistantAction), tolls, tollDistance,
      describeText(tollRoad), describeList("city", cities), describeList("TMC", tmcs));
}

std::string DIruPath::description() const {
  return formatString("{distance: %ld, duration: %ld, strategy: %@, tolls: %.2f, tollDistance: %ld, steps:[%@]}",
                      distance, duration, describeText(strategy), tolls, tollDistance, describeList("Step", steps));
}

std::string DIruWalking::description() const {
  return formatString("{origin: %@, destination: %@, distance: %ld, duration: %ld, steps: [%@]}", origin,
                      destination, distance, duration, describeList("Step", steps));
}

std::string DIruSegment::description() const {
  return formatString(
      "{walking: %@, busline: %@, enterName: %@, enterLocation: %@, exitName: %@, exitLocation: %@}", walking,
      busline, describeText(enterName), enterLocation, describeText(exitName), exitLocation);
}

std::string DIruTransit::description() const {
  // nightflag is a bool printed through %d, so it shows as 0 or 1.
  return formatString("{cost: %.2f, duration: %ld, nightflag: %d, walkingDistance: %ld, segments: [%@]}", cost,
                      duration, nightflag, walkingDistance, describeList("Segment", segments));
}

std::string DIruRoute::description() const {
  return formatString("{origin: %@, destination: %@, taxiCost: %.2f, paths: [%@], transits: [%@]}", origin,
                      destination, taxiCost, describeList("Path", paths), describeList("Transit", transits));
}

std::string DIruWPoint::description() const {
  return formatString("{name: %@, pois: [%@]}", describeText(name), describeList("POI", pois));
}

std::string DIruWayPoint::description() const {
  return formatString("{origin: %@, destination: %@}", origin, destination);
}

}  // namespace courier::search

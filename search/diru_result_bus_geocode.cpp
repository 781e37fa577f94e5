/*
 * Renders each bus and geocode result object as brace-wrapped text of named fields. Text members
 * pass through describeText, lists through describeList with an element label or through
 * describeWholeList and describeTextList, and nested objects go to %@ as they are held, nil
 * included. A reverse geocode's text therefore gathers its address component, roads, intersections
 * and POIs in one string.
 */
#include "search/diru_result_bus_geocode.h"

#include "platform/base/strings.h"
#include "search/diru_description.h"

namespace courier::search {

using platform::base::formatString;

// Descends into the stop's lines, and each line's description lists its stops in turn; the nesting
// ends because those lines hold new stop objects, never this one.
std::string DIruBusStop::description() const {
  return formatString(
      "{uid: %@, name: %@, sequence: %ld, citycode: %@, adcode: %@, gridcode: %@, location: %@, timestamp: %@, "
      "buslines:[%@]}",
      describeText(uid), describeText(name), sequence, describeText(citycode), describeText(adcode),
      describeText(gridcode), location, describeText(timestamp), describeList("Line", buslines));
}

// Floats print with two decimals (3.456 becomes 3.46) and counts through %ld; bounds is a point
// list given whole rather than labelled per element, and the four single stops go to %@ directly.
std::string DIruBusLine::description() const {
  return formatString(
      "{uid: %@, name: %@, type: %@, polyline: %@, citycode: %@, gridcode: %@, startStop: %@, endStop: %@, "
      "startTime: %@, endTime: %@, company: %@, distance: %.2f, duration: %ld, basicPrice: %.2f, "
      "totalPrice: %.2f, bounds: %@, busStopsNum: %ld, departureStop: %@, arrivalStop: %@, busStops:[%@]}",
      describeText(uid), describeText(name), describeText(type), describeText(polyline), describeText(citycode),
      describeText(gridcode), startStop, endStop, describeText(startTime), describeText(endTime),
      describeText(company), distance, duration, basicPrice, totalPrice, describeWholeList(bounds), busStopsNum,
      departureStop, arrivalStop, describeList("Stop", busStops));
}

// The levels are a text list, labelled "Level" per element.
std::string DIruGeocode::description() const {
  return formatString(
      "{address: %@, province: %@, city: %@, district: %@, township: %@, neighborhood: %@, building: %@, "
      "adcode: %@, location: %@, levels: [%@]}",
      describeText(formattedAddress), describeText(province), describeText(city), describeText(district),
      describeText(township), describeText(neighborhood), describeText(building), describeText(adcode), location,
      describeTextList("Level", level));
}

std::string DIruStreetNumber::description() const {
  return formatString("{street: %@, number: %@, location: %@, distance: %ld, direction: %@}", describeText(street),
                      describeText(number), location, distance, describeText(direction));
}

// The street number object goes to %@ as held, even when nil.
std::string DIruAddressComponent::description() const {
  return formatString(
      "{province: %@, city: %@, district: %@, township: %@, neighborhood: %@, building: %@, citycode: %@, "
      "adcode: %@, streetNumber: %@}",
      describeText(province), describeText(city), describeText(district), describeText(township),
      describeText(neighborhood), describeText(building), describeText(citycode), describeText(adcode),
      streetNumber);
}

std::string DIruRoad::description() const {
  return formatString(
      "{uid: %@, name: %@, distance: %ld, direction: %@, location: %@, citycode: %@, width: %@, type: %@}",
      describeText(uid), describeText(name), distance, describeText(direction), location, describeText(citycode),
      describeText(width), describeText(type));
}

std::string DIruRoadInter::description() const {
  return formatString(
      "{distance: %ld, direction: %@, location: %@, firstId: %@, firstName: %@, secondId: %@, secondName: %@}",
      distance, describeText(direction), location, describeText(firstId), describeText(firstName),
      describeText(secondId), describeText(secondName));
}

// Combines the address component with three labelled lists; the POIs use the description defined
// in diru_result_poi.
std::string DIruReGeocode::description() const {
  return formatString("{address: %@, addressComponent: %@, roads: [%@], roadinters: [%@], pois: [%@]}",
                      describeText(formattedAddress), addressComponent, describeList("Road", roads),
                      describeList("Inter", roadinters), describeList("POI", pois));
}

}  // namespace courier::search

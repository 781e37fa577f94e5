/*
 * Builds each response kind's debug description: the class name, the result count and, where the
 * kind has one, the suggestion, followed by the result list that describeList renders under a
 * per-element label. ReGeocode and Navigation responses hold one object instead of a list, so they
 * print that object directly. The order of fields in each string follows the order of the members
 * in diru_search_responses.h.
 */
#include "search/diru_search_responses.h"

#include "platform/base/strings.h"
#include "search/diru_description.h"

namespace courier::search {

using platform::base::formatString;

// Element labels carry their own separator: most have none, "district: " has
// a blank.
std::string DIruPlaceSearchResponse::description() const {
  // The suggestion pointer goes to formatString as stored, so it may be null when the reply had
  // none.
  return formatString("%@ - count: %ld, suggestion: %@, POIs:[%@]", "DIruPlaceSearchResponse", count, suggestion,
                      describeList("poi:", pois, ""));
}

std::string DIruGeocodeSearchResponse::description() const {
  return formatString("%@ - count: %ld, GeoCodes:[%@]", "DIruGeocodeSearchResponse", count,
                      describeList("geocode:", geocodes, ""));
}

std::string DIruReGeocodeSearchResponse::description() const {
  // No count here: this response carries only the one object.
  return formatString("%@ - regeocode: %@", "DIruReGeocodeSearchResponse", regeocode);
}

std::string DIruInputTipsSearchResponse::description() const {
  return formatString("%@ - count: %ld, Tips:[%@]", "DIruInputTipsSearchResponse", count,
                      describeList("tip:", tips, ""));
}

std::string DIruBusLineSearchResponse::description() const {
  // Same shape as the place description: count, suggestion, then the list.
  return formatString("%@ - count: %ld, suggestion: %@, Buslines:[%@]", "DIruBusLineSearchResponse", count,
                      suggestion, describeList("line:", buslines, ""));
}

std::string DIruBusStopSearchResponse::description() const {
  return formatString("%@ - count: %ld, suggestion: %@, Busstops:[%@]", "DIruBusStopSearchResponse", count,
                      suggestion, describeList("stop:", busstops, ""));
}

std::string DIruRoadSearchResponse::description() const {
  // Roads use the bare "road:" label, like every kind except districts.
  return formatString("%@ - count: %ld, Roads:[%@]", "DIruRoadSearchResponse", count,
                      describeList("road:", roads, ""));
}

std::string DIruNavigationSearchResponse::description() const {
  // The route is a single object, so it is printed on its own rather than inside brackets.
  return formatString("%@ - count: %ld, Route: %@", "DIruNavigationSearchResponse", count, route);
}

std::string DIruDistrictSearchResponse::description() const {
  return formatString("%@ - count: %ld, Districts:[%@]", "DIruDistrictSearchResponse", count,
                      describeList("district: ", districts, ""));
}

}  // namespace courier::search

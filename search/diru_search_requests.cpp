/*
 * Builds each request kind's debug description: the class name written out as a literal, the
 * numeric search type, then the one or two fields that identify that kind's query. Optional texts
 * go through describeText, while point pointers are handed to formatString as they are. Some
 * fields never appear: Geocode omits its city list, ReGeocode its poi filter, and Navigation its
 * waypoints.
 */
#include "search/diru_search_requests.h"

#include "platform/base/strings.h"
#include "search/diru_description.h"

namespace courier::search {

using platform::base::formatString;

std::string DIruPlaceSearchRequest::description() const {
  // The type prints as the raw number, so a default place request shows "type: 2", not a name.
  return formatString("%@ - type: %ld, uid: %@, keyword: %@", "DIruPlaceSearchRequest", searchType_, describeText(uid_), describeText(keywords_));
}

std::string DIruGeocodeSearchRequest::description() const {
  return formatString("%@ - type: %ld, address: %@", "DIruGeocodeSearchRequest", searchType_, describeText(address_));
}

std::string DIruReGeocodeSearchRequest::description() const {
  // Location goes in as the stored shared pointer and radius as a plain number; a request never
  // given a point passes a null pointer here.
  return formatString("%@ - type: %ld, location: %@, radius: %ld", "DIruReGeocodeSearchRequest", searchType_, location_, radius_);
}

std::string DIruInputTipsSearchRequest::description() const {
  return formatString("%@ - type: %ld, keywords: %@", "DIruInputTipsSearchRequest", searchType_, describeText(keywords_));
}

std::string DIruBusLineSearchRequest::description() const {
  return formatString("%@ - type: %ld, uid: %@, keywords: %@", "DIruBusLineSearchRequest", searchType_, describeText(uid_), describeText(keywords_));
}

std::string DIruBusStopSearchRequest::description() const {
  return formatString("%@ - type: %ld, keywords: %@", "DIruBusStopSearchRequest", searchType_, describeText(keywords_));
}

std::string DIruRoadSearchRequest::description() const {
  return formatString("%@ - type: %ld, uid: %@", "DIruRoadSearchRequest", searchType_, describeText(uid_));
}

std::string DIruNavigationSearchRequest::description() const {
  // Origin and destination are passed as pointers, like location above.
  return formatString("%@ - type: %ld, origin: %@, destination: %@", "DIruNavigationSearchRequest", searchType_, origin_, destination_);
}

std::string DIruDistrictSearchRequest::description() const {
  return formatString("%@ - type: %ld, keywords: %@", "DIruDistrictSearchRequest", searchType_, describeText(keywords_));
}
}  // namespace courier::search

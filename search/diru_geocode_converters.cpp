// Input-tip, geocode, reverse-geocode, bus line, bus stop and district
// response builders and their converters.

#include "search/diru_converters.h"
#include "search/diru_search_response_builders.h"
#include "search/protos/district.pb.h"
#include "search/protos/geocode.pb.h"
#include "search/protos/inputtips.pb.h"
#include "search/protos/line.pb.h"
#include "search/protos/regeocode.pb.h"
#include "search/protos/stop.pb.h"

namespace courier::search {

// Parses body into an input-tips message and copies its count and tips into a new response. The
// response is built even when parsing fails, so *parsed is the only sign of failure, and it is
// written only when the caller passes a non-null pointer.
std::shared_ptr<DIruInputTipsSearchResponse> buildInputTipsSearchResponse(std::string_view body, bool* parsed) {
  imputtips::Response message;
  const bool ok = parseFromBytes(message, body);
  if (parsed) *parsed = ok;
  auto response = std::make_shared<DIruInputTipsSearchResponse>();
  response->count = message.count();
  // Each tip keeps only its name, adcode and district; a field whose bytes are not valid UTF-8
  // reaches tipWithName as nil, because textFromProto rejects it.
  response->tips = convertListIfAny<DIruTip>(message.tips(), [](const commons::Tip& tip) {
    return DIruTip::tipWithName(textFromProto(tip.name()), textFromProto(tip.adcode()), textFromProto(tip.district()));
  });
  return response;
}

// Has the same shape as buildInputTipsSearchResponse: parse, report the outcome through parsed,
// then convert each geocode with convertGeocodeFromResponse.
std::shared_ptr<DIruGeocodeSearchResponse> buildGeocodeSearchResponse(std::string_view body, bool* parsed) {
  geocode::Response message;
  const bool ok = parseFromBytes(message, body);
  if (parsed) *parsed = ok;
  auto response = std::make_shared<DIruGeocodeSearchResponse>();
  response->count = message.count();
  response->geocodes = convertListIfAny<DIruGeocode>(message.geocodes(), convertGeocodeFromResponse);
  return response;
}

// Copies one geocode field by field. Neighborhood and building are sub-messages of which only the
// name is kept; an absent sub-message reads as the message's default, so nothing here tests for
// presence.
std::shared_ptr<DIruGeocode> convertGeocodeFromResponse(const commons::Geocode& geocode) {
  auto result = std::make_shared<DIruGeocode>();
  result->formattedAddress = textFromProto(geocode.formatted_address());
  result->province = textFromProto(geocode.province());
  result->city = textFromProto(geocode.city());
  result->district = textFromProto(geocode.district());
  result->township = textFromProto(geocode.township());
  result->adcode = textFromProto(geocode.adcode());
  result->neighborhood = textFromProto(geocode.neighborhood().name());
  result->building = textFromProto(geocode.building().name());
  // An absent location still yields a point, built from the default values that the location
  // getters return.
  result->location = convertLocation(geocode.location());
  // textListAlways drops levels that are not valid UTF-8, so the list can be shorter than the
  // field.
  result->level = textListAlways(geocode.level());
  return result;
}

// Unlike the other builders, this one has no count. The response wraps a single regeocode
// converted from the message's regeocode sub-message, which reads as its default when absent.
std::shared_ptr<DIruReGeocodeSearchResponse> buildReGeocodeSearchResponse(std::string_view body, bool* parsed) {
  regeocode::Response message;
  const bool ok = parseFromBytes(message, body);
  if (parsed) *parsed = ok;
  const auto& regeocode = message.regeocode();
  auto result = std::make_shared<DIruReGeocode>();
  result->formattedAddress = textFromProto(regeocode.formatted_address());
  result->addressComponent = convertAddressFromResponse(regeocode.address_component());
  result->roads = convertListAlways<DIruRoad>(regeocode.roads(), convertRoadFromResponse);
  result->roadinters = convertListAlways<DIruRoadInter>(regeocode.roadinters(), convertRoadInterFromResponse);
  result->pois = convertListAlways<DIruPOI>(regeocode.pois(), convertPOIFromResponse);
  auto response = std::make_shared<DIruReGeocodeSearchResponse>();
  response->regeocode = result;
  return response;
}

// Converts the address component. The street number is always created, even when the message holds
// none, and is then filled from the sub-message's default values.
std::shared_ptr<DIruAddressComponent> convertAddressFromResponse(const commons::AddressComponent& address) {
  auto result = std::make_shared<DIruAddressComponent>();
  result->province = textFromProto(address.province());
  result->city = textFromProto(address.city());
  result->district = textFromProto(address.district());
  result->township = textFromProto(address.township());
  result->neighborhood = textFromProto(address.neighborhood().name());
  result->building = textFromProto(address.building().name());
  result->citycode = textFromProto(address.citycode());
  result->adcode = textFromProto(address.adcode());
  const auto& number = address.street_number();
  auto streetNumber = std::make_shared<DIruStreetNumber>();
  streetNumber->street = textFromProto(number.street());
  streetNumber->number = textFromProto(number.number());
  streetNumber->location = convertLocation(number.location());
  streetNumber->distance = number.distance();
  streetNumber->direction = textFromProto(number.direction());
  result->streetNumber = streetNumber;
  return result;
}

// The road's id field lands in uid; distance is copied as a number without check.
std::shared_ptr<DIruRoad> convertRoadFromResponse(const commons::Road& road) {
  auto result = std::make_shared<DIruRoad>();
  result->uid = textFromProto(road.id());
  result->name = textFromProto(road.name());
  result->distance = road.distance();
  result->citycode = textFromProto(road.citycode());
  result->direction = textFromProto(road.direction());
  result->width = textFromProto(road.width());
  result->type = textFromProto(road.type());
  result->location = convertLocation(road.location());
  return result;
}

// An intersection names its two roads by id and name, and first and second keep the message's
// order.
std::shared_ptr<DIruRoadInter> convertRoadInterFromResponse(const commons::RoadInter& inter) {
  auto result = std::make_shared<DIruRoadInter>();
  result->distance = inter.distance();
  result->direction = textFromProto(inter.direction());
  result->location = convertLocation(inter.location());
  result->firstId = textFromProto(inter.first_id());
  result->firstName = textFromProto(inter.first_name());
  result->secondId = textFromProto(inter.second_id());
  result->secondName = textFromProto(inter.second_name());
  return result;
}

// Builds the bus line search response: count, the suggestion (built on every call, see
// convertSeggestionFromResponse) and the converted lines.
std::shared_ptr<DIruBusLineSearchResponse> buildLineSearchResponse(std::string_view body, bool* parsed) {
  line::Response message;
  const bool ok = parseFromBytes(message, body);
  if (parsed) *parsed = ok;
  auto response = std::make_shared<DIruBusLineSearchResponse>();
  response->count = message.count();
  response->suggestion = convertSeggestionFromResponse(message.suggestion());
  response->buslines = convertListIfAny<DIruBusLine>(message.buslines(), convertBusLineFromResponse);
  return response;
}

// Mirrors buildLineSearchResponse, with stops in place of lines.
std::shared_ptr<DIruBusStopSearchResponse> buildStopSearchResponse(std::string_view body, bool* parsed) {
  stop::Response message;
  const bool ok = parseFromBytes(message, body);
  if (parsed) *parsed = ok;
  auto response = std::make_shared<DIruBusStopSearchResponse>();
  response->count = message.count();
  response->suggestion = convertSeggestionFromResponse(message.suggestion());
  response->busstops = convertListIfAny<DIruBusStop>(message.busstops(), convertBusStopFromResponse);
  return response;
}

// Lines and stops convert each other along the nesting of the message; the
// parser's depth limit bounds the recursion, and absent stops end it at once.
std::shared_ptr<DIruBusLine> convertBusLineFromResponse(const commons::BusLine& line) {
  auto result = std::make_shared<DIruBusLine>();
  result->uid = textFromProto(line.id());
  result->name = textFromProto(line.name());
  result->type = textFromProto(line.type());
  // The polyline is decoded only when the field is set; otherwise polyline keeps its default.
  if (line.has_polyline()) result->polyline = decodePolyline(line.polyline());
  result->citycode = textFromProto(line.citycode());
  result->gridcode = textFromProto(line.gridcode());
  // The start, end, departure and arrival stops are converted even when absent. Each then holds a
  // stop object built from default values, and each conversion also walks that stop's own lines.
  result->startStop = convertBusStopFromResponse(line.start_stop());
  result->endStop = convertBusStopFromResponse(line.end_stop());
  result->startTime = textFromProto(line.start_time());
  result->endTime = textFromProto(line.end_time());
  result->company = textFromProto(line.company());
  result->distance = line.distance();
  result->duration = line.duration();
  result->basicPrice = line.basic_price();
  result->totalPrice = line.total_price();
  result->busStopsNum = line.bus_stops_num();
  // Bounds keep the message's order of points.
  result->bounds = convertListAlways<DIruGeoPoint>(line.bounds(), convertLocation);
  result->busStops = convertListAlways<DIruBusStop>(line.bus_stops(), convertBusStopFromResponse);
  result->departureStop = convertBusStopFromResponse(line.departure_stop());
  result->arrivalStop = convertBusStopFromResponse(line.arrival_stop());
  return result;
}

// The stop's id field lands in uid, and sequence is copied as a number without check.
std::shared_ptr<DIruBusStop> convertBusStopFromResponse(const commons::BusStop& stop) {
  auto result = std::make_shared<DIruBusStop>();
  result->uid = textFromProto(stop.id());
  result->name = textFromProto(stop.name());
  result->sequence = stop.sequence();
  result->citycode = textFromProto(stop.citycode());
  result->adcode = textFromProto(stop.adcode());
  result->gridcode = textFromProto(stop.gridcode());
  result->location = convertLocation(stop.location());
  result->timestamp = textFromProto(stop.timestamp());
  result->buslines = convertListAlways<DIruBusLine>(stop.buslines(), convertBusLineFromResponse);
  return result;
}

// Builds the district search response: count plus the top-level districts, each converted together
// with its nested districts.
std::shared_ptr<DIruDistrictSearchResponse> buildDistrictSearchResponse(std::string_view body, bool* parsed) {
  district::Response message;
  const bool ok = parseFromBytes(message, body);
  if (parsed) *parsed = ok;
  auto response = std::make_shared<DIruDistrictSearchResponse>();
  response->count = message.count();
  response->districts = convertListIfAny<DIruDistrict>(message.districts(), convertDisctrictFromResponse);
  return response;
}

// Converts one district and, through its last step, its sub-districts, so the result mirrors the
// message's district tree.
std::shared_ptr<DIruDistrict> convertDisctrictFromResponse(const commons::District& district) {
  auto result = std::make_shared<DIruDistrict>();
  result->citycode = textFromProto(district.citycode());
  result->adcode = textFromProto(district.adcode());
  result->name = textFromProto(district.name());
  result->center = convertLocation(district.center());
  // polylines stays unset when the field is empty. Once the field holds any entry the list exists,
  // even if every entry fails to decode and the list ends up empty.
  if (!district.polyline().empty()) {
    result->polylines.emplace();
    // A field too short to hold a run gives no text and is left out.
    for (const auto& field : district.polyline()) {
      if (auto polyline = decodePolyline(field)) result->polylines->push_back(std::move(*polyline));
    }
  }
  result->level = textFromProto(district.level());
  result->districts = convertListAlways<DIruDistrict>(district.districts(), convertDisctrictFromResponse);
  return result;
}

// Converts a waypoint: its name and its POIs, each POI through convertPOIFromResponse.
std::shared_ptr<DIruWPoint> convertWPointFromResponse(const commons::WPoint& point) {
  auto result = std::make_shared<DIruWPoint>();
  result->name = textFromProto(point.name());
  result->pois = convertListIfAny<DIruPOI>(point.pois(), convertPOIFromResponse);
  return result;
}

}  // namespace courier::search

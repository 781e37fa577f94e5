// Navigation response builder and the route converters.

#include "search/diru_converters.h"
#include "search/diru_search_response_builders.h"
#include "search/protos/navigation.pb.h"

namespace courier::search {

// Parses the navigation body and builds the response even when parsing fails. *parsed, when the
// pointer is non-null, carries the outcome so that the caller can discard a half-filled result, as
// buildSearchResponseWithData does.
std::shared_ptr<DIruNavigationSearchResponse> buildNavigationSearchResponse(std::string_view body, bool* parsed) {
  navigation::Response message;
  const bool ok = parseFromBytes(message, body);
  if (parsed) *parsed = ok;
  auto response = std::make_shared<DIruNavigationSearchResponse>();
  response->count = message.count();
  const auto& route = message.route();
  auto result = std::make_shared<DIruRoute>();
  result->taxiCost = route.taxi_cost();
  result->origin = convertLocation(route.origin());
  result->destination = convertLocation(route.destination());
  // The top-level path and transit lists go through convertListIfAny, whereas the steps and
  // segments inside them use convertListAlways.
  result->paths = convertListIfAny<DIruPath>(route.paths(), convertPathFromResponse);
  result->transits = convertListIfAny<DIruTransit>(route.transits(), convertTransitFromResponse);
  response->route = result;
  return response;
}

std::shared_ptr<DIruPath> convertPathFromResponse(const commons::Path& path) {
  auto result = std::make_shared<DIruPath>();
  result->distance = path.distance();
  result->duration = path.duration();
  result->strategy = textFromProto(path.strategy());
  result->tollDistance = path.toll_distance();
  result->tolls = path.tolls();
  result->steps = convertListAlways<DIruStep>(path.steps(), convertStepFromResponse);
  return result;
}

std::shared_ptr<DIruStep> convertStepFromResponse(const commons::Step& step) {
  auto result = std::make_shared<DIruStep>();
  result->instruction = textFromProto(step.instruction());
  result->orientation = textFromProto(step.orientation());
  result->road = textFromProto(step.road());
  result->distance = step.distance();
  result->duration = step.duration();
  result->action = textFromProto(step.action());
  result->assistantAction = textFromProto(step.assistant_action());
  // The polyline is decoded only when the field is present, so an absent polyline leaves the text
  // unset instead of decoding an empty value.
  if (step.has_polyline()) result->polyline = decodePolyline(step.polyline());
  result->tollDistance = step.toll_distance();
  result->tolls = step.tolls();
  result->tollRoad = textFromProto(step.toll_road());
  // Each city is converted together with its districts; the districts go through convertListAlways
  // and are built by the districtWithName factory.
  result->cities = convertListIfAny<DIruCity>(step.cities(), [](const commons::Step::City& city) {
    auto result = std::make_shared<DIruCity>();
    result->city = textFromProto(city.name());
    result->citycode = textFromProto(city.citycode());
    result->adcode = textFromProto(city.adcode());
    result->districts =
        convertListAlways<DIruDistrict>(city.districts(), [](const commons::Step::City::District& district) {
          return DIruDistrict::districtWithName(textFromProto(district.name()), textFromProto(district.adcode()));
        });
    return result;
  });
  result->tmcs = convertListIfAny<DIruTMC>(step.tmcs(), [](const commons::TMC& tmc) {
    return DIruTMC::TMCWithLCode(textFromProto(tmc.lcode()), tmc.distance(), tmc.status());
  });
  return result;
}

std::shared_ptr<DIruTransit> convertTransitFromResponse(const commons::Transit& transit) {
  auto result = std::make_shared<DIruTransit>();
  result->walkingDistance = transit.walking_distance();
  result->duration = transit.duration();
  result->cost = transit.cost();
  result->nightflag = transit.nightflag();
  result->segments = convertListAlways<DIruSegment>(transit.segments(), convertSegmentFromResponse);
  return result;
}

std::shared_ptr<DIruSegment> convertSegmentFromResponse(const commons::Segment& segment) {
  auto result = std::make_shared<DIruSegment>();
  // The proto fields entr_name and entr_location map to enterName and enterLocation.
  result->enterName = textFromProto(segment.entr_name());
  result->enterLocation = convertLocation(segment.entr_location());
  result->exitName = textFromProto(segment.exit_name());
  result->exitLocation = convertLocation(segment.exit_location());
  result->busline = convertBusFromResponse(segment.bus());
  result->walking = convertWalkingFromResponse(segment.walking());
  return result;
}

// Only the first bus line of the segment's bus is kept, and with none the segment's busline is
// null. For a bus listing three lines, the second and third are dropped.
std::shared_ptr<DIruBusLine> convertBusFromResponse(const commons::Bus& bus) {
  if (bus.buslines().empty()) return nullptr;
  return convertBusLineFromResponse(bus.buslines(0));
}

// Steps are converted first because a walking leg with no steps counts as absent. nullptr is
// returned even if origin, destination and distance are set, so DIruSegment::walking stays null.
std::shared_ptr<DIruWalking> convertWalkingFromResponse(const commons::Walking& walking) {
  auto steps = convertListAlways<DIruStep>(walking.steps(), convertStepFromResponse);
  if (steps->empty()) return nullptr;
  auto result = std::make_shared<DIruWalking>();
  result->steps = std::move(steps);
  result->origin = convertLocation(walking.origin());
  result->destination = convertLocation(walking.destination());
  result->distance = walking.distance();
  result->duration = walking.duration();
  return result;
}

}  // namespace courier::search

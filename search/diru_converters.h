#pragma once

// The converters from protocol messages to result objects that the response
// builders share. Rules common to all: an absent scalar or text field
// converts as its default (0, false, the empty text); a text field whose
// bytes are not UTF-8 gives nil; a location gives a point, (0, 0) when
// absent; an absent sub-message that a converter descends into converts as
// an empty one; a list is stored either always or only when it holds an
// element, as each converter says. Stateless, any thread.

#include <memory>

#include "search/diru_proto_reading.h"
#include "search/diru_search_obj.h"
#include "search/protos/proto_commons.pb.h"

namespace courier::search {

// The list of `convert(element)` for each element, in order; stored always
// (an empty list) or only when it holds an element (otherwise nil).
template <class Result, class Message, class Convert>
DIruList<Result> convertListAlways(const google::protobuf::RepeatedPtrField<Message>& elements, Convert convert) {
  std::vector<std::shared_ptr<Result>> list;
  list.reserve(static_cast<std::size_t>(elements.size()));
  for (const auto& element : elements) list.push_back(convert(element));
  return list;
}
template <class Result, class Message, class Convert>
DIruList<Result> convertListIfAny(const google::protobuf::RepeatedPtrField<Message>& elements, Convert convert) {
  if (elements.empty()) return std::nullopt;
  return convertListAlways<Result>(elements, convert);
}

// The texts of a repeated text field; an element that is not UTF-8 is left
// out (a list holds texts, not holes).
DIruTextList textListAlways(const google::protobuf::RepeatedPtrField<std::string>& elements);

std::shared_ptr<DIruGeoPoint> convertLocation(const commons::Location& location);
// The packed polyline of a bytes field, read within the field's own length.
DIruText decodePolyline(const std::string& field);

// Place and POI (also used by the reverse-geocode and way-point converters).
std::shared_ptr<DIruSuggestion> convertSeggestionFromResponse(const commons::Suggestion& suggestion);
std::shared_ptr<DIruPOI> convertPOIFromResponse(const commons::POI& poi);
std::shared_ptr<DIruBizExtention> convertBizExtFromResponse(const commons::POI& poi);
std::shared_ptr<DIruRichContent> convertRichContentFromResponse(const commons::RichContent& content);
std::shared_ptr<DIruGroupBuy> convertGroupBuyFromResponse(const commons::GroupBuy& groupBuy);
std::shared_ptr<DIruDiscount> convertDiscountFromResponse(const commons::Discount& discount);
std::shared_ptr<DIruPhoto> convertPhotoFromResponse(const commons::Photo& photo);
std::shared_ptr<DIruDeepContent> convertDeepContentFromResponse(const commons::POI& poi);
std::shared_ptr<DIruDiningDeepContent> convertDiningDeepFromResponse(const commons::POI& poi);
std::shared_ptr<DIruScenicDeepContent> convertScenicDeepFromResponse(const commons::POI& poi);
std::shared_ptr<DIruHotelDeepContent> convertHotelDeepFromResponse(const commons::POI& poi);
DIruList<DIruRoom> convertRoomListFromResponse(const commons::Roomlist& roomlist);
std::shared_ptr<DIruCinemaDeepContent> convertCinemaDeepFromResponse(const commons::POI& poi);
std::shared_ptr<DIruMovie> convertMovieFromResponse(const commons::Movie& movie);

// Routes.
std::shared_ptr<DIruPath> convertPathFromResponse(const commons::Path& path);
std::shared_ptr<DIruStep> convertStepFromResponse(const commons::Step& step);
std::shared_ptr<DIruTransit> convertTransitFromResponse(const commons::Transit& transit);
std::shared_ptr<DIruSegment> convertSegmentFromResponse(const commons::Segment& segment);
std::shared_ptr<DIruBusLine> convertBusFromResponse(const commons::Bus& bus);
std::shared_ptr<DIruWalking> convertWalkingFromResponse(const commons::Walking& walking);

// Geocodes, bus lines and stops, districts, way points.
std::shared_ptr<DIruGeocode> convertGeocodeFromResponse(const commons::Geocode& geocode);
std::shared_ptr<DIruAddressComponent> convertAddressFromResponse(const commons::AddressComponent& address);
std::shared_ptr<DIruRoad> convertRoadFromResponse(const commons::Road& road);
std::shared_ptr<DIruRoadInter> convertRoadInterFromResponse(const commons::RoadInter& inter);
std::shared_ptr<DIruBusLine> convertBusLineFromResponse(const commons::BusLine& line);
std::shared_ptr<DIruBusStop> convertBusStopFromResponse(const commons::BusStop& stop);
std::shared_ptr<DIruDistrict> convertDisctrictFromResponse(const commons::District& district);
std::shared_ptr<DIruWPoint> convertWPointFromResponse(const commons::WPoint& point);

}  // namespace courier::search

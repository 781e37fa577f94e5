// The eight search operations: each fills its kind's Request message from
// the request object, frames it behind a request header and starts the
// exchange.

#include "search/diru_search_api.h"
#include "search/protos/district.pb.h"
#include "search/protos/geocode.pb.h"
#include "search/protos/inputtips.pb.h"
#include "search/protos/line.pb.h"
#include "search/protos/navigation.pb.h"
#include "search/protos/place.pb.h"
#include "search/protos/regeocode.pb.h"
#include "search/protos/stop.pb.h"

namespace courier::search {

namespace {

using google::protobuf::RepeatedPtrField;

// Returns a reference, so a nil text is served by one static empty string that lives for the whole
// run; every builder uses this to write "" for unset fields.
const std::string& text(const DIruText& value) {
  static const std::string empty;
  return value ? *value : empty;
}

// A nil list adds nothing; otherwise each element is appended in order, so duplicate entries stay
// duplicated.
void addTexts(RepeatedPtrField<std::string>* field, const DIruTextList& list) {
  if (!list) return;
  for (const auto& element : *list) *field->Add() = element;
}

// A nil point is written as (0, 0).
void fillLocation(commons::Location* location, const std::shared_ptr<DIruGeoPoint>& point) {
  location->set_lat(point ? point->latitude : 0);
  location->set_lon(point ? point->longitude : 0);
}

// The type is set before the nil check, so a polygon without points still goes out as an empty
// POLYGON rather than as an unset message.
void fillPolygon(commons::Polygon* polygon, const DIruGeoPolygon& source) {
  polygon->set_type(commons::Polygon::POLYGON);
  if (!source.points) return;
  for (const auto& point : *source.points) fillLocation(polygon->add_points(), point);
}

// Keeps the low 32 bits for the unsigned wire fields: -1 becomes 4294967295, and 4294967296
// becomes 0.
std::uint32_t wire32(std::int64_t value) { return static_cast<std::uint32_t>(value); }

}  // namespace

// Builds the header that every builder frames in front of its body. Extensions is set to "all"
// only when asked for, and any nonzero language becomes 1, which the framing later writes as
// zh_CN, while 0 gives en.
std::shared_ptr<DIruRequestHeader> DIruSearchAPI::headerFor(std::int64_t searchType, bool requireExtension) const {
  auto header = DIruRequestHeader::initWithKey(key(), searchType);
  if (requireExtension) header->extensions = "all";
  header->language = language() != 0 ? 1 : 0;
  return header;
}

void DIruSearchAPI::DIruPlaceSearch(const std::shared_ptr<DIruPlaceSearchRequest>& request) {
  // A null request, or one that containsRequest reports, makes the method return at once without
  // building or sending anything.
  if (!request || containsRequest(request)) return;
  place::Request message;
  message.set_id(text(request->uid()));
  // Location and polygon are written only when set, unlike origin and destination in the
  // navigation search, so an unset place location stays absent instead of becoming (0, 0).
  if (request->location()) fillLocation(message.mutable_location(), request->location());
  message.set_radius(wire32(request->radius()));
  if (request->polygon()) fillPolygon(message.mutable_polygon(), *request->polygon());
  message.set_keywords(text(request->keywords()));
  addTexts(message.mutable_types(), request->types());
  addTexts(message.mutable_city(), request->city());
  // Sort rule, offset and page are cut to 32 bits; none of them is range-checked here.
  message.set_sortrule(wire32(request->sortrule()));
  message.set_offset(wire32(request->offset()));
  message.set_page(wire32(request->page()));
  // Asking for group-buy or discount data asks for extended answers too, and
  // the request keeps saying so afterwards.
  std::string filter;
  if (request->requireGroup()) {
    filter += "|groupbuy:1";
    request->setRequireExtension(true);
  }
  if (request->requireDiscount()) {
    filter += "|discount:1";
    request->setRequireExtension(true);
  }
  // Each part starts with "|" and the first "|" is cut off below. Group, discount and a filter
  // string "x" give "groupbuy:1|discount:1|x"; with no parts, no filter entry is added.
  if (request->searchFilter()) filter += "|" + request->searchFilter()->filterString();
  if (!filter.empty()) message.add_filter(filter.substr(1));

  // This must come after the filter block, since requireGroup or requireDiscount may just have
  // switched requireExtension on.
  auto header = headerFor(request->searchType(), request->requireExtension());
  // The posted data is the length-prefixed header frame followed directly by the length-prefixed
  // body frame.
  performRequestWithPostData(*requestHeaderData(header) + requestBodyData(message), request);
}

void DIruSearchAPI::DIruNavigationSearch(const std::shared_ptr<DIruNavigationSearchRequest>& request) {
  if (!request || containsRequest(request)) return;
  navigation::Request message;
  message.set_multipath(wire32(request->multipath()));
  if (request->waypoints()) {
    for (const auto& point : *request->waypoints()) fillLocation(message.add_waypoints(), point);
  }
  if (request->avoidpolygons()) {
    for (const auto& polygon : *request->avoidpolygons()) {
      auto* added = message.add_avoidpolygons();
      // A null entry still adds an empty polygon, so the remaining polygons keep their positions
      // in the list.
      if (polygon) fillPolygon(added, *polygon);
    }
  }
  message.set_avoidroad(text(request->avoidroad()));
  message.set_origin_id(text(request->originId()));
  message.set_destination_id(text(request->destinationId()));
  message.set_nightflag(request->nightflag());
  message.set_strategy(wire32(request->strategy()));
  // Unlike the optional waypoints, origin and destination are written even when unset.
  fillLocation(message.mutable_origin(), request->origin());
  fillLocation(message.mutable_destination(), request->destination());
  message.set_city(text(request->city()));
  auto header = headerFor(request->searchType(), request->requireExtension());
  performRequestWithPostData(*requestHeaderData(header) + requestBodyData(message), request);
}

void DIruSearchAPI::DIruInputTipsSearch(const std::shared_ptr<DIruInputTipsSearchRequest>& request) {
  if (!request || containsRequest(request)) return;
  imputtips::Request message;
  message.set_keywords(text(request->keywords()));
  addTexts(message.mutable_types(), request->types());
  addTexts(message.mutable_city(), request->city());
  // Input tips, geocode and bus-stop searches never ask for extended answers, whatever the request
  // holds.
  auto header = headerFor(request->searchType(), false);
  performRequestWithPostData(*requestHeaderData(header) + requestBodyData(message), request);
}

void DIruSearchAPI::DIruGeocodeSearch(const std::shared_ptr<DIruGeocodeSearchRequest>& request) {
  if (!request || containsRequest(request)) return;
  geocode::Request message;
  message.set_address(text(request->address()));
  addTexts(message.mutable_city(), request->city());
  auto header = headerFor(request->searchType(), false);
  performRequestWithPostData(*requestHeaderData(header) + requestBodyData(message), request);
}

void DIruSearchAPI::DIruReGoecodeSearch(const std::shared_ptr<DIruReGeocodeSearchRequest>& request) {
  if (!request || containsRequest(request)) return;
  regeocode::Request message;
  fillLocation(message.mutable_location(), request->location());
  message.set_radius(wire32(request->radius()));
  message.set_poiid_filter(text(request->poiIdFilter()));
  auto header = headerFor(request->searchType(), request->requireExtension());
  performRequestWithPostData(*requestHeaderData(header) + requestBodyData(message), request);
}

void DIruSearchAPI::DIruBusLineSearch(const std::shared_ptr<DIruBusLineSearchRequest>& request) {
  if (!request || containsRequest(request)) return;
  line::Request message;
  message.set_id(text(request->uid()));
  message.set_keywords(text(request->keywords()));
  addTexts(message.mutable_city(), request->city());
  message.set_offset(wire32(request->offset()));
  message.set_page(wire32(request->page()));
  auto header = headerFor(request->searchType(), request->requireExtension());
  performRequestWithPostData(*requestHeaderData(header) + requestBodyData(message), request);
}

void DIruSearchAPI::DIruBusStopSearch(const std::shared_ptr<DIruBusStopSearchRequest>& request) {
  if (!request || containsRequest(request)) return;
  stop::Request message;
  message.set_keywords(text(request->keywords()));
  addTexts(message.mutable_city(), request->city());
  message.set_offset(wire32(request->offset()));
  message.set_page(wire32(request->page()));
  auto header = headerFor(request->searchType(), false);
  performRequestWithPostData(*requestHeaderData(header) + requestBodyData(message), request);
}

// District search sends only the keywords; unset keywords go out as an empty string.
void DIruSearchAPI::DIruDistrictSearch(const std::shared_ptr<DIruDistrictSearchRequest>& request) {
  if (!request || containsRequest(request)) return;
  district::Request message;
  message.set_keywords(text(request->keywords()));
  auto header = headerFor(request->searchType(), request->requireExtension());
  performRequestWithPostData(*requestHeaderData(header) + requestBodyData(message), request);
}

}  // namespace courier::search

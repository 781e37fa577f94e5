// Place response builder and the POI converters (shared with the other
// kinds), with the helpers every converter uses.

#include "search/diru_bytes_decode.h"
#include "search/diru_converters.h"
#include "search/diru_search_response_builders.h"
#include "search/protos/place.pb.h"

namespace courier::search {

// Copies each element through textFromProto and skips any that is not valid UTF-8. Order is kept,
// and an empty field gives an empty list.
DIruTextList textListAlways(const google::protobuf::RepeatedPtrField<std::string>& elements) {
  std::vector<std::string> list;
  for (const auto& element : elements) {
    if (auto value = textFromProto(element)) list.push_back(std::move(*value));
  }
  return list;
}

// Maps the proto's lat and lon straight to latitude and longitude, with no range check. An absent
// location gives a point built from the getters' default values.
std::shared_ptr<DIruGeoPoint> convertLocation(const commons::Location& location) {
  return DIruGeoPoint::locationWithLatitude(location.lat(), location.lon());
}

// Polyline fields hold bytes, which are decoded by DIruBytesDecode instead of being read as UTF-8
// text.
DIruText decodePolyline(const std::string& field) { return DIruBytesDecode::decodeStringFromBytes(field); }

// Parses the place search body and reports the outcome through parsed when that pointer is
// non-null. The response is built either way, with count, suggestion and POIs.
std::shared_ptr<DIruPlaceSearchResponse> buildPlaceSearchResponse(std::string_view body, bool* parsed) {
  place::Response message;
  const bool ok = parseFromBytes(message, body);
  if (parsed) *parsed = ok;
  auto response = std::make_shared<DIruPlaceSearchResponse>();
  response->count = message.count();
  response->suggestion = convertSeggestionFromResponse(message.suggestion());
  response->pois = convertListIfAny<DIruPOI>(message.pois(), convertPOIFromResponse);
  return response;
}

// Builds the suggestion on every call, even from an absent sub-message. keywords is created first
// so that it exists even when no keyword survives; a keyword that is not valid UTF-8 is dropped.
std::shared_ptr<DIruSuggestion> convertSeggestionFromResponse(const commons::Suggestion& suggestion) {
  auto result = std::make_shared<DIruSuggestion>();
  result->keywords.emplace();
  for (const auto& keyword : suggestion.keywords()) {
    if (auto value = textFromProto(keyword.keyword())) result->keywords->push_back(std::move(*value));
  }
  // Each suggested city keeps its name, citycode, adcode and num as given.
  result->cities = convertListAlways<DIruCity>(suggestion.cities(), [](const commons::Suggestion::City& city) {
    auto result = std::make_shared<DIruCity>();
    result->city = textFromProto(city.city());
    result->citycode = textFromProto(city.citycode());
    result->num = city.num();
    result->adcode = textFromProto(city.adcode());
    return result;
  });
  return result;
}

// Flattens one POI. The plain fields are copied one by one, then three helpers build the business
// extension, the rich content and the deep content. The business and deep helpers take the whole
// POI because they read fields outside a single sub-message.
std::shared_ptr<DIruPOI> convertPOIFromResponse(const commons::POI& poi) {
  auto result = std::make_shared<DIruPOI>();
  result->uid = textFromProto(poi.id());
  result->name = textFromProto(poi.name());
  result->type = textFromProto(poi.type());
  result->location = convertLocation(poi.location());
  result->address = textFromProto(poi.address());
  result->tel = textFromProto(poi.tel());
  result->distance = poi.distance();
  result->postcode = textFromProto(poi.postcode());
  result->website = textFromProto(poi.website());
  result->email = textFromProto(poi.email());
  result->province = textFromProto(poi.province());
  result->pcode = textFromProto(poi.pcode());
  result->city = textFromProto(poi.city());
  result->citycode = textFromProto(poi.citycode());
  result->district = textFromProto(poi.district());
  result->adcode = textFromProto(poi.adcode());
  result->gridcode = textFromProto(poi.gridcode());
  result->navipoiid = textFromProto(poi.navi_poiid());
  // The entrance and exit locations always yield points, even when the message has none.
  result->enterLocation = convertLocation(poi.entr_location());
  result->exitLocation = convertLocation(poi.exit_location());
  result->weight = poi.weight();
  result->match = poi.match();
  result->recommend = poi.recommend();
  result->timestamp = textFromProto(poi.timestamp());
  result->groupbuyNum = poi.groupbuy_num();
  result->discountNum = poi.discount_num();
  result->direction = textFromProto(poi.direction());
  // The indoor_map field becomes the truth value hasIndoorMap.
  result->hasIndoorMap = poi.indoor_map();
  result->indoorMapProvider = textFromProto(poi.indoor_src());
  result->businessArea = textFromProto(poi.businessarea());
  result->bizExtention = convertBizExtFromResponse(poi);
  result->richContent = convertRichContentFromResponse(poi.rich_content());
  // deepContent is null when the POI has no usable deep type; see convertDeepContentFromResponse.
  result->deepContent = convertDeepContentFromResponse(poi);
  return result;
}

// The group-buy and discount flags come from the POI's top-level counts, not from biz_ext. Any
// nonzero count sets the flag: groupbuy_num 3 gives hasGroupbuy true, and 0 gives false.
std::shared_ptr<DIruBizExtention> convertBizExtFromResponse(const commons::POI& poi) {
  auto result = std::make_shared<DIruBizExtention>();
  result->hasGroupbuy = poi.groupbuy_num() != 0;
  result->hasDiscount = poi.discount_num() != 0;
  // The hotel, dining, theater and travel sub-messages read as their defaults when absent, so
  // every field here is filled.
  const auto& ext = poi.biz_ext();
  result->rating = ext.rating();
  result->cost = ext.cost();
  result->lowestPriceForHotel = ext.hotel().price_lowest();
  result->starForHotel = ext.hotel().star();
  result->mealOrderingForDining = ext.dining().meal_ordering();
  result->seatOrderingForCinema = ext.theater().seat_ordering();
  result->ticketOrderingForScenic = ext.travel().ticket_ordering();
  return result;
}

// Converts the group buys and the discounts, each list element by element.
std::shared_ptr<DIruRichContent> convertRichContentFromResponse(const commons::RichContent& content) {
  auto result = std::make_shared<DIruRichContent>();
  result->groupbuys = convertListIfAny<DIruGroupBuy>(content.groupbuys(), convertGroupBuyFromResponse);
  result->discounts = convertListIfAny<DIruDiscount>(content.discounts(), convertDiscountFromResponse);
  return result;
}

// Copies a group buy. Prices and discount are taken as numbers without check, and photos keep
// their order.
std::shared_ptr<DIruGroupBuy> convertGroupBuyFromResponse(const commons::GroupBuy& groupBuy) {
  auto result = std::make_shared<DIruGroupBuy>();
  result->typeCode = textFromProto(groupBuy.type_code());
  result->type = textFromProto(groupBuy.type());
  result->detail = textFromProto(groupBuy.detail());
  result->startTime = textFromProto(groupBuy.start_time());
  result->endTime = textFromProto(groupBuy.end_time());
  result->num = groupBuy.num();
  result->soldNum = groupBuy.sold_num();
  result->originalPrice = groupBuy.original_price();
  result->groupbuyPrice = groupBuy.groupbuy_price();
  result->discount = groupBuy.discount();
  result->ticketAddress = textFromProto(groupBuy.ticket_address());
  result->ticketTel = textFromProto(groupBuy.ticket_tel());
  result->photos = convertListAlways<DIruPhoto>(groupBuy.photos(), convertPhotoFromResponse);
  result->url = textFromProto(groupBuy.url());
  result->provider = textFromProto(groupBuy.provider());
  return result;
}

std::shared_ptr<DIruDiscount> convertDiscountFromResponse(const commons::Discount& discount) {
  auto result = std::make_shared<DIruDiscount>();
  result->title = textFromProto(discount.title());
  result->detail = textFromProto(discount.detail());
  result->startTime = textFromProto(discount.start_time());
  result->endTime = textFromProto(discount.end_time());
  result->soldNum = discount.sold_num();
  result->photos = convertListAlways<DIruPhoto>(discount.photos(), convertPhotoFromResponse);
  result->url = textFromProto(discount.url());
  result->provider = textFromProto(discount.provider());
  return result;
}

// A photo is a title, a url and a provider, each nil when its bytes are not valid UTF-8.
std::shared_ptr<DIruPhoto> convertPhotoFromResponse(const commons::Photo& photo) {
  return DIruPhoto::photoWithTitle(textFromProto(photo.title()), textFromProto(photo.url()),
                                   textFromProto(photo.provider()));
}

// Reads the deep sub-message, whose type decides the result. The base fields are filled first,
// then the typed part is chosen by the type.
std::shared_ptr<DIruDeepContent> convertDeepContentFromResponse(const commons::POI& poi) {
  const auto& deep = poi.deep();
  auto result = std::make_shared<DIruDeepContent>();
  result->type = textFromProto(deep.type());
  result->intro = textFromProto(deep.intro());
  result->rating = deep.rating();
  result->provider = textFromProto(deep.deepsrc());
  // With no type, an empty type, or one that is not valid UTF-8 (textFromProto gives nil), the
  // whole deep content is null, and the fields already set are discarded.
  if (!result->type || result->type->empty()) return nullptr;
  result->photos = convertListIfAny<DIruPhoto>(deep.photos(), convertPhotoFromResponse);
  // Only these four values attach a typed part, and they must match exactly. Any other type keeps
  // the base fields and photos but gets no typed part.
  const std::string& type = *result->type;
  if (type == "dining") {
    result->deepDining = convertDiningDeepFromResponse(poi);
  } else if (type == "scenic") {
    result->deepScenic = convertScenicDeepFromResponse(poi);
  } else if (type == "hotel") {
    result->deepHotel = convertHotelDeepFromResponse(poi);
  } else if (type == "cinema") {
    result->deepCinema = convertCinemaDeepFromResponse(poi);
  }
  return result;
}

// Reads the dining deep content from deep().din_deep() of the same POI.
std::shared_ptr<DIruDiningDeepContent> convertDiningDeepFromResponse(const commons::POI& poi) {
  const auto& dining = poi.deep().din_deep();
  auto result = std::make_shared<DIruDiningDeepContent>();
  result->cuisines = textFromProto(dining.cuisines());
  result->tag = textFromProto(dining.tag());
  result->cpRating = dining.cp_rating();
  result->tasteRating = dining.taste_rating();
  result->environmentRating = dining.environment_rating();
  result->serviceRating = dining.service_rating();
  result->cost = dining.cost();
  result->recommend = textFromProto(dining.recommend());
  result->atmosphere = textFromProto(dining.atmosphere());
  result->addition = textFromProto(dining.addition());
  result->orderingUrlWap = textFromProto(dining.ordering_wap_url());
  result->orderingUrlWeb = textFromProto(dining.ordering_web_url());
  result->opentimeGDF = textFromProto(dining.opentime_gdf());
  result->opentime = textFromProto(dining.opentime());
  // The ordering app links come as one sub-message with android, ios and wp entries, which are
  // passed to appUrlWithAndroid in that order.
  const auto& appUrl = dining.orderin_app_url();
  result->appUrl = DIruAppUrl::appUrlWithAndroid(textFromProto(appUrl.android()), textFromProto(appUrl.ios()),
                                                 textFromProto(appUrl.wp()));
  return result;
}

std::shared_ptr<DIruScenicDeepContent> convertScenicDeepFromResponse(const commons::POI& poi) {
  const auto& travel = poi.deep().travel_deep();
  auto result = std::make_shared<DIruScenicDeepContent>();
  result->level = textFromProto(travel.level());
  result->price = travel.price();
  result->season = textFromProto(travel.season());
  result->recommend = textFromProto(travel.recommend());
  result->theme = textFromProto(travel.theme());
  result->orderingUrlWap = textFromProto(travel.ordering_wap_url());
  result->orderingUrlWeb = textFromProto(travel.ordering_web_url());
  result->opentimeGDF = textFromProto(travel.opentime_gdf());
  result->opentime = textFromProto(travel.opentime());
  return result;
}

// Hotel ratings come from hotel_deep, but the rooms come from rich_content's room list, which is
// why this function takes the whole POI.
std::shared_ptr<DIruHotelDeepContent> convertHotelDeepFromResponse(const commons::POI& poi) {
  const auto& hotel = poi.deep().hotel_deep();
  auto result = std::make_shared<DIruHotelDeepContent>();
  result->star = hotel.star();
  result->lowestPrice = hotel.lowest_price();
  result->faciRating = hotel.faci_rating();
  result->healthRating = hotel.health_rating();
  result->environmentRating = hotel.environment_rating();
  result->serviceRating = hotel.service_rating();
  result->traffic = textFromProto(hotel.traffic());
  result->addition = textFromProto(hotel.addition());
  result->rooms = convertRoomListFromResponse(poi.rich_content().roomlist());
  return result;
}

// Each room keeps its id as uid and its src_name as provider, and the list follows the message's
// order.
DIruList<DIruRoom> convertRoomListFromResponse(const commons::Roomlist& roomlist) {
  return convertListIfAny<DIruRoom>(roomlist.rooms(), [](const commons::Room& room) {
    auto result = std::make_shared<DIruRoom>();
    result->uid = textFromProto(room.id());
    result->type = textFromProto(room.type());
    result->name = textFromProto(room.name());
    result->price = room.price();
    result->guarantee = room.guarantee();
    result->breakfast = textFromProto(room.breakfast());
    result->network = textFromProto(room.network());
    result->tel = textFromProto(room.tel());
    result->orderingUrlWap = textFromProto(room.ordering_wap_url());
    result->orderingUrlWeb = textFromProto(room.ordering_web_url());
    result->provider = textFromProto(room.src_name());
    return result;
  });
}

// Cinema facts come from film_deep, while the movies come from rich_content, so this function also
// takes the whole POI.
std::shared_ptr<DIruCinemaDeepContent> convertCinemaDeepFromResponse(const commons::POI& poi) {
  const auto& film = poi.deep().film_deep();
  auto result = std::make_shared<DIruCinemaDeepContent>();
  result->is3D = film.is_3d();
  result->parking = textFromProto(film.parking());
  result->opentimeGDF = textFromProto(film.opentime_gdf());
  result->opentime = textFromProto(film.opentime());
  result->movies = convertListIfAny<DIruMovie>(poi.rich_content().movies(), convertMovieFromResponse);
  return result;
}

// Converts a movie and its tickets in order; the movie's id lands in uid.
std::shared_ptr<DIruMovie> convertMovieFromResponse(const commons::Movie& movie) {
  auto result = std::make_shared<DIruMovie>();
  result->name = textFromProto(movie.name());
  result->uid = textFromProto(movie.id());
  result->actors = textFromProto(movie.actors());
  result->director = textFromProto(movie.director());
  result->type = textFromProto(movie.type());
  result->length = movie.length();
  result->tickets = convertListIfAny<DIruTicket>(movie.tickets(), [](const commons::Ticket& ticket) {
    auto result = std::make_shared<DIruTicket>();
    result->startTime = textFromProto(ticket.start_time());
    result->screen = textFromProto(ticket.screen());
    result->lang = textFromProto(ticket.lang());
    result->price = ticket.price();
    result->seatOrdering = ticket.seat_ordering();
    result->orderingUrlWap = textFromProto(ticket.ordering_wap_url());
    result->orderingUrlWeb = textFromProto(ticket.ordering_web_url());
    return result;
  });
  return result;
}

}  // namespace courier::search

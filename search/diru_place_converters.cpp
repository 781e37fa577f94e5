// Place response builder and the POI converters (shared with the other
// kinds), with the helpers every converter uses.

#include "search/diru_bytes_decode.h"
#include "search/diru_converters.h"
#include "search/diru_search_response_builders.h"
#include "search/protos/place.pb.h"

namespace courier::search {

DIruTextList textListAlways(const google::protobuf::RepeatedPtrField<std::string>& elements) {
  std::vector<std::string> list;
  for (const auto& element : elements) {
    if (auto value = textFromProto(element)) list.push_back(std::move(*value));
  }
  return list;
}

std::shared_ptr<DIruGeoPoint> convertLocation(const commons::Location& location) {
  return DIruGeoPoint::locationWithLatitude(location.lat(), location.lon());
}

DIruText decodePolyline(const std::string& field) { return DIruBytesDecode::decodeStringFromBytes(field); }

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

std::shared_ptr<DIruSuggestion> convertSeggestionFromResponse(const commons::Suggestion& suggestion) {
  auto result = std::make_shared<DIruSuggestion>();
  result->keywords.emplace();
  for (const auto& keyword : suggestion.keywords()) {
    if (auto value = protoText(keyword.keyword())) result->keywords->push_back(std::move(*value));
  }
  result->cities = convertListAlways<DIruCity>(suggestion.cities(), [](const commons::Suggestion::City& city) {
    auto result = std::make_shared<DIruCity>();
    result->city = protoText(city.city());
    result->citycode = protoText(city.citycode());
    result->num = city.num();
    result->adcode = protoText(city.adcode());
    return result;
  });
  return result;
}

std::shared_ptr<DIruPOI> convertPOIFromResponse(const commons::POI& poi) {
  auto result = std::make_shared<DIruPOI>();
  result->uid = protoText(poi.id());
  result->name = protoText(poi.name());
  result->type = protoText(poi.type());
  result->location = convertLocation(poi.location());
  result->address = protoText(poi.address());
  result->tel = protoText(poi.tel());
  result->distance = poi.distance();
  result->postcode = protoText(poi.postcode());
  result->website = protoText(poi.website());
  result->email = protoText(poi.email());
  result->province = protoText(poi.province());
  result->pcode = protoText(poi.pcode());
  result->city = protoText(poi.city());
  result->citycode = protoText(poi.citycode());
  result->district = protoText(poi.district());
  result->adcode = protoText(poi.adcode());
  result->gridcode = protoText(poi.gridcode());
  result->navipoiid = protoText(poi.navi_poiid());
  result->enterLocation = convertLocation(poi.entr_location());
  result->exitLocation = convertLocation(poi.exit_location());
  result->weight = poi.weight();
  result->match = poi.match();
  result->recommend = poi.recommend();
  result->timestamp = protoText(poi.timestamp());
  result->groupbuyNum = poi.groupbuy_num();
  result->discountNum = poi.discount_num();
  result->direction = protoText(poi.direction());
  result->hasIndoorMap = poi.indoor_map();
  result->indoorMapProvider = protoText(poi.indoor_src());
  result->businessArea = protoText(poi.businessarea());
  result->bizExtention = convertBizExtFromResponse(poi);
  result->richContent = convertRichContentFromResponse(poi.rich_content());
  result->deepContent = convertDeepContentFromResponse(poi);
  return result;
}

std::shared_ptr<DIruBizExtention> convertBizExtFromResponse(const commons::POI& poi) {
  auto result = std::make_shared<DIruBizExtention>();
  result->hasGroupbuy = poi.groupbuy_num() != 0;
  result->hasDiscount = poi.discount_num() != 0;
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

std::shared_ptr<DIruRichContent> convertRichContentFromResponse(const commons::RichContent& content) {
  auto result = std::make_shared<DIruRichContent>();
  result->groupbuys = convertListIfAny<DIruGroupBuy>(content.groupbuys(), convertGroupBuyFromResponse);
  result->discounts = convertListIfAny<DIruDiscount>(content.discounts(), convertDiscountFromResponse);
  return result;
}

std::shared_ptr<DIruGroupBuy> convertGroupBuyFromResponse(const commons::GroupBuy& groupBuy) {
  auto result = std::make_shared<DIruGroupBuy>();
  result->typeCode = protoText(groupBuy.type_code());
  result->type = protoText(groupBuy.type());
  result->detail = protoText(groupBuy.detail());
  result->startTime = protoText(groupBuy.start_time());
  result->endTime = protoText(groupBuy.end_time());
  result->num = groupBuy.num();
  result->soldNum = groupBuy.sold_num();
  result->originalPrice = groupBuy.original_price();
  result->groupbuyPrice = groupBuy.groupbuy_price();
  result->discount = groupBuy.discount();
  result->ticketAddress = protoText(groupBuy.ticket_address());
  result->ticketTel = protoText(groupBuy.ticket_tel());
  result->photos = convertListAlways<DIruPhoto>(groupBuy.photos(), convertPhotoFromResponse);
  result->url = protoText(groupBuy.url());
  result->provider = protoText(groupBuy.provider());
  return result;
}

std::shared_ptr<DIruDiscount> convertDiscountFromResponse(const commons::Discount& discount) {
  auto result = std::make_shared<DIruDiscount>();
  result->title = protoText(discount.title());
  result->detail = protoText(discount.detail());
  result->startTime = protoText(discount.start_time());
  result->endTime = protoText(discount.end_time());
  result->soldNum = discount.sold_num();
  result->photos = convertListAlways<DIruPhoto>(discount.photos(), convertPhotoFromResponse);
  result->url = protoText(discount.url());
  result->provider = protoText(discount.provider());
  return result;
}

std::shared_ptr<DIruPhoto> convertPhotoFromResponse(const commons::Photo& photo) {
  return DIruPhoto::photoWithTitle(protoText(photo.title()), protoText(photo.url()), protoText(photo.provider()));
}

std::shared_ptr<DIruDeepContent> convertDeepContentFromResponse(const commons::POI& poi) {
  const auto& deep = poi.deep();
  auto result = std::make_shared<DIruDeepContent>();
  result->type = protoText(deep.type());
  result->intro = protoText(deep.intro());
  result->rating = deep.rating();
  result->provider = protoText(deep.deepsrc());
  if (!result->type || result->type->empty()) return nullptr;
  result->photos = convertListIfAny<DIruPhoto>(deep.photos(), convertPhotoFromResponse);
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

std::shared_ptr<DIruDiningDeepContent> convertDiningDeepFromResponse(const commons::POI& poi) {
  const auto& dining = poi.deep().din_deep();
  auto result = std::make_shared<DIruDiningDeepContent>();
  result->cuisines = protoText(dining.cuisines());
  result->tag = protoText(dining.tag());
  result->cpRating = dining.cp_rating();
  result->tasteRating = dining.taste_rating();
  result->environmentRating = dining.environment_rating();
  result->serviceRating = dining.service_rating();
  result->cost = dining.cost();
  result->recommend = protoText(dining.recommend());
  result->atmosphere = protoText(dining.atmosphere());
  result->addition = protoText(dining.addition());
  result->orderingUrlWap = protoText(dining.ordering_wap_url());
  result->orderingUrlWeb = protoText(dining.ordering_web_url());
  result->opentimeGDF = protoText(dining.opentime_gdf());
  result->opentime = protoText(dining.opentime());
  const auto& appUrl = dining.orderin_app_url();
  result->appUrl = DIruAppUrl::appUrlWithAndroid(protoText(appUrl.android()), protoText(appUrl.ios()), protoText(appUrl.wp()));
  return result;
}

std::shared_ptr<DIruScenicDeepContent> convertScenicDeepFromResponse(const commons::POI& poi) {
  const auto& travel = poi.deep().travel_deep();
  auto result = std::make_shared<DIruScenicDeepContent>();
  result->level = protoText(travel.level());
  result->price = travel.price();
  result->season = protoText(travel.season());
  result->recommend = protoText(travel.recommend());
  result->theme = protoText(travel.theme());
  result->orderingUrlWap = protoText(travel.ordering_wap_url());
  result->orderingUrlWeb = protoText(travel.ordering_web_url());
  result->opentimeGDF = protoText(travel.opentime_gdf());
  result->opentime = protoText(travel.opentime());
  return result;
}

std::shared_ptr<DIruHotelDeepContent> convertHotelDeepFromResponse(const commons::POI& poi) {
  const auto& hotel = poi.deep().hotel_deep();
  auto result = std::make_shared<DIruHotelDeepContent>();
  result->star = hotel.star();
  result->lowestPrice = hotel.lowest_price();
  result->faciRating = hotel.faci_rating();
  result->healthRating = hotel.health_rating();
  result->environmentRating = hotel.environment_rating();
  result->serviceRating = hotel.service_rating();
  result->traffic = protoText(hotel.traffic());
  result->addition = protoText(hotel.addition());
  result->rooms = convertRoomListFromResponse(poi.rich_content().roomlist());
  return result;
}

DIruList<DIruRoom> convertRoomListFromResponse(const commons::Roomlist& roomlist) {
  return convertListIfAny<DIruRoom>(roomlist.rooms(), [](const commons::Room& room) {
    auto result = std::make_shared<DIruRoom>();
    result->uid = protoText(room.id());
    result->type = protoText(room.type());
    result->name = protoText(room.name());
    result->price = room.price();
    result->guarantee = room.guarantee();
    result->breakfast = protoText(room.breakfast());
    result->network = protoText(room.network());
    result->tel = protoText(room.tel());
    result->orderingUrlWap = protoText(room.ordering_wap_url());
    result->orderingUrlWeb = protoText(room.ordering_web_url());
    result->provider = protoText(room.src_name());
    return result;
  });
}

std::shared_ptr<DIruCinemaDeepContent> convertCinemaDeepFromResponse(const commons::POI& poi) {
  const auto& film = poi.deep().film_deep();
  auto result = std::make_shared<DIruCinemaDeepContent>();
  result->is3D = film.is_3d();
  result->parking = protoText(film.parking());
  result->opentimeGDF = protoText(film.opentime_gdf());
  result->opentime = protoText(film.opentime());
  result->movies = convertListIfAny<DIruMovie>(poi.rich_content().movies(), convertMovieFromResponse);
  return result;
}

std::shared_ptr<DIruMovie> convertMovieFromResponse(const commons::Movie& movie) {
  auto result = std::make_shared<DIruMovie>();
  result->name = protoText(movie.name());
  result->uid = protoText(movie.id());
  result->actors = protoText(movie.actors());
  result->director = protoText(movie.director());
  result->type = protoText(movie.type());
  result->length = movie.length();
  result->tickets = convertListIfAny<DIruTicket>(movie.tickets(), [](const commons::Ticket& ticket) {
    auto result = std::make_shared<DIruTicket>();
    result->startTime = protoText(ticket.start_time());
    result->screen = protoText(ticket.screen());
    result->lang = protoText(ticket.lang());
    result->price = ticket.price();
    result->seatOrdering = ticket.seat_ordering();
    result->orderingUrlWap = protoText(ticket.ordering_wap_url());
    result->orderingUrlWeb = protoText(ticket.ordering_web_url());
    return result;
  });
  return result;
}

}  // namespace courier::search

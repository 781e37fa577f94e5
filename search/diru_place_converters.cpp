// Place response builder and the POI converters (shared with the other
// kinds), with the helpers every converter uses.

#include "search/diru_bytes_decode.h"
#include "search/diru_converters.h"
#include "search/diru_search_response_builders.h"
#include "search/protos/place.pb.h"

namespace courier::search {

namespace {

DIruText text(const std::string& field) { return textFromProto(field); }

}  // namespace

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
    if (auto value = text(keyword.keyword())) result->keywords->push_back(std::move(*value));
  }
  result->cities = convertListAlways<DIruCity>(suggestion.cities(), [](const commons::Suggestion::City& city) {
    auto result = std::make_shared<DIruCity>();
    result->city = text(city.city());
    result->citycode = text(city.citycode());
    result->num = city.num();
    result->adcode = text(city.adcode());
    return result;
  });
  return result;
}

std::shared_ptr<DIruPOI> convertPOIFromResponse(const commons::POI& poi) {
  auto result = std::make_shared<DIruPOI>();
  result->uid = text(poi.id());
  result->name = text(poi.name());
  result->type = text(poi.type());
  result->location = convertLocation(poi.location());
  result->address = text(poi.address());
  result->tel = text(poi.tel());
  result->distance = poi.distance();
  result->postcode = text(poi.postcode());
  result->website = text(poi.website());
  result->email = text(poi.email());
  result->province = text(poi.province());
  result->pcode = text(poi.pcode());
  result->city = text(poi.city());
  result->citycode = text(poi.citycode());
  result->district = text(poi.district());
  result->adcode = text(poi.adcode());
  result->gridcode = text(poi.gridcode());
  result->navipoiid = text(poi.navi_poiid());
  result->enterLocation = convertLocation(poi.entr_location());
  result->exitLocation = convertLocation(poi.exit_location());
  result->weight = poi.weight();
  result->match = poi.match();
  result->recommend = poi.recommend();
  result->timestamp = text(poi.timestamp());
  result->groupbuyNum = poi.groupbuy_num();
  result->discountNum = poi.discount_num();
  result->direction = text(poi.direction());
  result->hasIndoorMap = poi.indoor_map();
  result->indoorMapProvider = text(poi.indoor_src());
  result->businessArea = text(poi.businessarea());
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
  result->typeCode = text(groupBuy.type_code());
  result->type = text(groupBuy.type());
  result->detail = text(groupBuy.detail());
  result->startTime = text(groupBuy.start_time());
  result->endTime = text(groupBuy.end_time());
  result->num = groupBuy.num();
  result->soldNum = groupBuy.sold_num();
  result->originalPrice = groupBuy.original_price();
  result->groupbuyPrice = groupBuy.groupbuy_price();
  result->discount = groupBuy.discount();
  result->ticketAddress = text(groupBuy.ticket_address());
  result->ticketTel = text(groupBuy.ticket_tel());
  result->photos = convertListAlways<DIruPhoto>(groupBuy.photos(), convertPhotoFromResponse);
  result->url = text(groupBuy.url());
  result->provider = text(groupBuy.provider());
  return result;
}

std::shared_ptr<DIruDiscount> convertDiscountFromResponse(const commons::Discount& discount) {
  auto result = std::make_shared<DIruDiscount>();
  result->title = text(discount.title());
  result->detail = text(discount.detail());
  result->startTime = text(discount.start_time());
  result->endTime = text(discount.end_time());
  result->soldNum = discount.sold_num();
  result->photos = convertListAlways<DIruPhoto>(discount.photos(), convertPhotoFromResponse);
  result->url = text(discount.url());
  result->provider = text(discount.provider());
  return result;
}

std::shared_ptr<DIruPhoto> convertPhotoFromResponse(const commons::Photo& photo) {
  return DIruPhoto::photoWithTitle(text(photo.title()), text(photo.url()), text(photo.provider()));
}

std::shared_ptr<DIruDeepContent> convertDeepContentFromResponse(const commons::POI& poi) {
  const auto& deep = poi.deep();
  auto result = std::make_shared<DIruDeepContent>();
  result->type = text(deep.type());
  result->intro = text(deep.intro());
  result->rating = deep.rating();
  result->provider = text(deep.deepsrc());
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
  result->cuisines = text(dining.cuisines());
  result->tag = text(dining.tag());
  result->cpRating = dining.cp_rating();
  result->tasteRating = dining.taste_rating();
  result->environmentRating = dining.environment_rating();
  result->serviceRating = dining.service_rating();
  result->cost = dining.cost();
  result->recommend = text(dining.recommend());
  result->atmosphere = text(dining.atmosphere());
  result->addition = text(dining.addition());
  result->orderingUrlWap = text(dining.ordering_wap_url());
  result->orderingUrlWeb = text(dining.ordering_web_url());
  result->opentimeGDF = text(dining.opentime_gdf());
  result->opentime = text(dining.opentime());
  const auto& appUrl = dining.orderin_app_url();
  result->appUrl = DIruAppUrl::appUrlWithAndroid(text(appUrl.android()), text(appUrl.ios()), text(appUrl.wp()));
  return result;
}

std::shared_ptr<DIruScenicDeepContent> convertScenicDeepFromResponse(const commons::POI& poi) {
  const auto& travel = poi.deep().travel_deep();
  auto result = std::make_shared<DIruScenicDeepContent>();
  result->level = text(travel.level());
  result->price = travel.price();
  result->season = text(travel.season());
  result->recommend = text(travel.recommend());
  result->theme = text(travel.theme());
  result->orderingUrlWap = text(travel.ordering_wap_url());
  result->orderingUrlWeb = text(travel.ordering_web_url());
  result->opentimeGDF = text(travel.opentime_gdf());
  result->opentime = text(travel.opentime());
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
  result->traffic = text(hotel.traffic());
  result->addition = text(hotel.addition());
  result->rooms = convertRoomListFromResponse(poi.rich_content().roomlist());
  return result;
}

DIruList<DIruRoom> convertRoomListFromResponse(const commons::Roomlist& roomlist) {
  return convertListIfAny<DIruRoom>(roomlist.rooms(), [](const commons::Room& room) {
    auto result = std::make_shared<DIruRoom>();
    result->uid = text(room.id());
    result->type = text(room.type());
    result->name = text(room.name());
    result->price = room.price();
    result->guarantee = room.guarantee();
    result->breakfast = text(room.breakfast());
    result->network = text(room.network());
    result->tel = text(room.tel());
    result->orderingUrlWap = text(room.ordering_wap_url());
    result->orderingUrlWeb = text(room.ordering_web_url());
    result->provider = text(room.src_name());
    return result;
  });
}

std::shared_ptr<DIruCinemaDeepContent> convertCinemaDeepFromResponse(const commons::POI& poi) {
  const auto& film = poi.deep().film_deep();
  auto result = std::make_shared<DIruCinemaDeepContent>();
  result->is3D = film.is_3d();
  result->parking = text(film.parking());
  result->opentimeGDF = text(film.opentime_gdf());
  result->opentime = text(film.opentime());
  result->movies = convertListIfAny<DIruMovie>(poi.rich_content().movies(), convertMovieFromResponse);
  return result;
}

std::shared_ptr<DIruMovie> convertMovieFromResponse(const commons::Movie& movie) {
  auto result = std::make_shared<DIruMovie>();
  result->name = text(movie.name());
  result->uid = text(movie.id());
  result->actors = text(movie.actors());
  result->director = text(movie.director());
  result->type = text(movie.type());
  result->length = movie.length();
  result->tickets = convertListIfAny<DIruTicket>(movie.tickets(), [](const commons::Ticket& ticket) {
    auto result = std::make_shared<DIruTicket>();
    result->startTime = text(ticket.start_time());
    result->screen = text(ticket.screen());
    result->lang = text(ticket.lang());
    result->price = ticket.price();
    result->seatOrdering = ticket.seat_ordering();
    result->orderingUrlWap = text(ticket.ordering_wap_url());
    result->orderingUrlWeb = text(ticket.ordering_web_url());
    return result;
  });
  return result;
}

}  // namespace courier::search

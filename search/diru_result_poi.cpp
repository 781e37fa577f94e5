/*
 * Renders the point-of-interest result and every object that hangs off it as brace-wrapped text of
 * named fields. A POI holds a business extension, rich content of group buys and discounts, and
 * deep content. Deep content holds at most one each of the dining, hotel, scenic and cinema parts;
 * hotels list rooms, and cinemas list movies that list tickets. Texts go through describeText,
 * lists through describeList with a per-element label, and nested objects straight to %@.
 */
#include "search/diru_result_poi.h"

#include "platform/base/strings.h"
#include "search/diru_description.h"

namespace courier::search {

using platform::base::formatString;

// Flags print through %d as 0 or 1; rating, cost and the hotel price print with two decimals.
std::string DIruBizExtention::description() const {
  return formatString(
      "{rating: %.2f, cost: %.2f, starForHotel: %lu, lowestPriceForHotel: %.2f, mealOrderingForDining: %d, "
      "seatOrderingForCinema: %d, ticketOrderingScenic: %d, hasGroupbuy: %d, hasDiscount: %d}",
      rating, cost, starForHotel, lowestPriceForHotel, mealOrderingForDining, seatOrderingForCinema,
      ticketOrderingForScenic, hasGroupbuy, hasDiscount);
}

// num and soldNum are integer counts; the three prices print with two decimals, and photos close
// the text, labelled "Photo" per element.
std::string DIruGroupBuy::description() const {
  return formatString(
      "{typeCode: %@, type: %@, detail: %@, startTime: %@, endTime: %@, num: %ld, soldNum: %ld, "
      "originalPrice: %.2f, groupbuyPrice: %.2f, discount: %.2f, ticketAddress: %@, ticketTel: %@, url: %@, "
      "provider: %@, photos:[%@]}",
      describeText(typeCode), describeText(type), describeText(detail), describeText(startTime),
      describeText(endTime), num, soldNum, originalPrice, groupbuyPrice, discount, describeText(ticketAddress),
      describeText(ticketTel), describeText(url), describeText(provider), describeList("Photo", photos));
}

std::string DIruDiscount::description() const {
  return formatString(
      "{title: %@, detail: %@, startTime: %@, endTime: %@, soldNum: %ld, url: %@, provider: %@, photos:[%@]}",
      describeText(title), describeText(detail), describeText(startTime), describeText(endTime), soldNum,
      describeText(url), describeText(provider), describeList("Photo", photos));
}

std::string DIruRichContent::description() const {
  // "Gruop" is the label the description has always carried.
  return formatString("{groupbuys:[%@], discounts:[%@]}", describeList("Gruop", groupbuys),
                      describeList("Discount", discounts));
}

// appUrl is the application-link object from diru_result_common, handed to %@ rather than through
// describeText.
std::string DIruDiningDeepContent::description() const {
  return formatString(
      "{cuisines: %@, tag: %@, cpRating: %.2f, tasteRating: %.2f, environmentRating: %.2f, serviceRating: %.2f, "
      "cost: %.2f, recommend: %@, atmosphere: %@, addition: %@, appUrl: %@, orderingUrlWap: %@, "
      "orderingUrlWeb: %@, opentimeGDF: %@, opentime: %@}",
      describeText(cuisines), describeText(tag), cpRating, tasteRating, environmentRating, serviceRating, cost,
      describeText(recommend), describeText(atmosphere), describeText(addition), appUrl,
      describeText(orderingUrlWap), describeText(orderingUrlWeb), describeText(opentimeGDF),
      describeText(opentime));
}

// guarantee prints through %d, so the flag shows as 0 or 1.
std::string DIruRoom::description() const {
  return formatString(
      "{uid: %@, type: %@, name: %@, price: %.2f, breakfast: %@, network: %@, guarantee: %d, tel: %@, "
      "orderingUrlWap: %@, orderingUrlWeb: %@, provider: %@}",
      describeText(uid), describeText(type), describeText(name), price, describeText(breakfast),
      describeText(network), guarantee, describeText(tel), describeText(orderingUrlWap),
      describeText(orderingUrlWeb), describeText(provider));
}

// star is an integer through %ld; the rooms list, labelled "Room", closes the text.
std::string DIruHotelDeepContent::description() const {
  return formatString(
      "{star: %ld, lowestPrice: %.2f, faciRating: %.2f, healthRating: %.2f, environmentRating: %.2f, "
      "serviceRating: %.2f, traffic: %@, addition: %@, rooms:[%@]}",
      star, lowestPrice, faciRating, healthRating, environmentRating, serviceRating, describeText(traffic),
      describeText(addition), describeList("Room", rooms));
}

std::string DIruScenicDeepContent::description() const {
  return formatString(
      "{level: %@, price: %.2f, season: %@, recommend: %@, theme: %@, orderingUrlWap: %@, orderingUrlWeb: %@, "
      "opentimeGDF: %@, opentime: %@}",
      describeText(level), price, describeText(season), describeText(recommend), describeText(theme),
      describeText(orderingUrlWap), describeText(orderingUrlWeb), describeText(opentimeGDF),
      describeText(opentime));
}

// seatOrdering is a flag, printed as 0 or 1.
std::string DIruTicket::description() const {
  return formatString(
      "{startTime: %@, screen: %@, lang: %@, price: %.2f, seatOrdering: %d, orderingUrlWap: %@, "
      "orderingUrlWeb: %@}",
      describeText(startTime), describeText(screen), describeText(lang), price, seatOrdering,
      describeText(orderingUrlWap), describeText(orderingUrlWeb));
}

std::string DIruMovie::description() const {
  return formatString("{name: %@, uid: %@, actors: %@, director: %@, type: %@, length: %ld, tickets: [%@]}",
                      describeText(name), describeText(uid), describeText(actors), describeText(director),
                      describeText(type), length, describeList("Ticket", tickets));
}

// Movies nest their tickets, so a cinema's text holds every ticket of every movie; is3D prints as
// 0 or 1.
std::string DIruCinemaDeepContent::description() const {
  return formatString("{is3D: %d, parking: %@, opentimeGDF: %@, opentime: %@, movies:[%@]}", is3D,
                      describeText(parking), describeText(opentimeGDF), describeText(opentime),
                      describeList("Movie", movies));
}

// The four kind-specific parts are each handed to %@ as held, nil ones included.
std::string DIruDeepContent::description() const {
  return formatString(
      "{type: %@, intro: %@, rating: %.2f, provider: %@, photos:[%@], deepDining: %@, deepHotel: %@, "
      "deepScenic: %@, deepCinema%@}",
      describeText(type), describeText(intro), rating, describeText(provider), describeList("Photo", photos),
      deepDining, deepHotel, deepScenic, deepCinema);
}

// Arguments follow the order of the format string: texts, the three locations, then numbers and
// the three content objects. distance and recommend are integers, weight and match print with two
// decimals, and hasIndoorMap prints as 0 or 1. The object printed under the label bizExtension is
// the member bizExtention.
std::string DIruPOI::description() const {
  return formatString(
      "{uid: %@, name: %@, type: %@, location: %@, address: %@, tel: %@, distance: %ld, postcode: %@, "
      "website: %@, email: %@, province: %@, pcode: %@, city: %@, citycode: %@, district: %@, adcode: %@, "
      "gridcode: %@, navipoiid: %@, enterLocation: %@, exitLocation: %@, weight: %.2f, match: %.2f, "
      "recommend: %ld, timestamp: %@, direction: %@, hasIndoorMap: %d, indoorMapProvider: %@, "
      "businessArea: %@, bizExtension: %@, richContent: %@, deepContent: %@}",
      describeText(uid), describeText(name), describeText(type), location, describeText(address),
      describeText(tel), distance, describeText(postcode), describeText(website), describeText(email),
      describeText(province), describeText(pcode), describeText(city), describeText(citycode),
      describeText(district), describeText(adcode), describeText(gridcode), describeText(navipoiid),
      enterLocation, exitLocation, weight, match, recommend, describeText(timestamp), describeText(direction),
      hasIndoorMap, describeText(indoorMapProvider), describeText(businessArea), bizExtention, richContent,
      deepContent);
}

}  // namespace courier::search

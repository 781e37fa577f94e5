// Response builders over the Python-built reply fixtures: every kind's
// result objects with their nil-versus-empty rules, and bodies that are
// empty, partial or carry text that is not UTF-8.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "search/diru_search_framing.h"
#include "search/diru_search_response_builders.h"
#include "search/protos/district.pb.h"
#include "search/protos/navigation.pb.h"
#include "search/protos/place.pb.h"
#include "tests/search/search_fixtures.h"

namespace {

using namespace courier::search;
using courier::search::testing::kLinePolylineText;
using courier::search::testing::kStepPolylineText;
using courier::search::testing::readFixture;

// Reads a fixture, strips its framing and returns the body. This relies on the strip succeeding.
std::string body(const std::string& fixture) { return *DIruSearchFraming::stripResponseBody(readFixture(fixture)); }

// A failing ASSERT_TRUE here leaves only this helper, not the calling test.
void expectPoint(const std::shared_ptr<DIruGeoPoint>& point, double latitude, double longitude) {
  ASSERT_TRUE(point);
  EXPECT_DOUBLE_EQ(point->latitude, latitude);
  EXPECT_DOUBLE_EQ(point->longitude, longitude);
}

TEST(SearchConverters, PlaceReply) {
  bool parsed = false;
  // parsed tells whether the whole body parsed.
  auto response = buildPlaceSearchResponse(body("place"), &parsed);
  EXPECT_TRUE(parsed);
  EXPECT_EQ(response->count, 4);
  ASSERT_TRUE(response->suggestion);
  EXPECT_EQ(response->suggestion->keywords, std::vector<std::string>{"咖啡"});
  ASSERT_EQ(response->suggestion->cities->size(), 1u);
  EXPECT_EQ((*response->suggestion->cities)[0]->num, 3);
  // Districts absent from the reply stay null, not an empty list.
  EXPECT_FALSE((*response->suggestion->cities)[0]->districts);
  ASSERT_EQ(response->pois->size(), 4u);

  const auto& dining = (*response->pois)[0];
  EXPECT_EQ(dining->uid, "B000dining");
  expectPoint(dining->location, 39.915, 116.404);
  expectPoint(dining->enterLocation, 39.9151, 116.4041);
  // An exit location absent from the reply still comes back as a point at 0, 0.
  expectPoint(dining->exitLocation, 0, 0);
  // A missing text becomes "", not nullopt.
  EXPECT_EQ(dining->postcode, "");
  EXPECT_EQ(dining->distance, 120);
  EXPECT_TRUE(dining->hasIndoorMap);
  EXPECT_EQ(dining->indoorMapProvider, "indoor-src");
  EXPECT_EQ(dining->bizExtention->rating, 4.5);
  EXPECT_TRUE(dining->bizExtention->mealOrderingForDining);
  EXPECT_TRUE(dining->bizExtention->hasGroupbuy);
  EXPECT_FALSE(dining->bizExtention->hasDiscount);
  ASSERT_EQ(dining->richContent->groupbuys->size(), 1u);
  EXPECT_EQ((*dining->richContent->groupbuys)[0]->photos->size(), 2u);
  EXPECT_EQ((*dining->richContent->groupbuys)[0]->groupbuyPrice, 60.0);
  ASSERT_EQ(dining->richContent->discounts->size(), 1u);
  ASSERT_TRUE((*dining->richContent->discounts)[0]->photos);  // stored always, empty
  EXPECT_TRUE((*dining->richContent->discounts)[0]->photos->empty());
  ASSERT_TRUE(dining->deepContent);
  EXPECT_EQ(dining->deepContent->provider, "deep-provider");
  // Deep content without photos has a null photo list.
  EXPECT_FALSE(dining->deepContent->photos);
  ASSERT_TRUE(dining->deepContent->deepDining);
  EXPECT_EQ(dining->deepContent->deepDining->cuisines, "咖啡");
  EXPECT_EQ(dining->deepContent->deepDining->appUrl->ios, "app://order");
  // A missing app link for one platform becomes "".
  EXPECT_EQ(dining->deepContent->deepDining->appUrl->android, "");
  EXPECT_FALSE(dining->deepContent->deepHotel);

  const auto& hotel = (*response->pois)[1];
  // This POI has no location in the reply, and it comes back at 0, 0.
  expectPoint(hotel->location, 0, 0);
  EXPECT_EQ(hotel->bizExtention->rating, 0);
  EXPECT_FALSE(hotel->bizExtention->hasGroupbuy);
  // Groupbuys are null here, while discount photos above are an empty list: each list follows its
  // own rule.
  EXPECT_FALSE(hotel->richContent->groupbuys);
  ASSERT_TRUE(hotel->deepContent->deepHotel);
  EXPECT_EQ(hotel->deepContent->deepHotel->star, 5);
  ASSERT_EQ(hotel->deepContent->deepHotel->rooms->size(), 1u);
  EXPECT_EQ((*hotel->deepContent->deepHotel->rooms)[0]->provider, "room-provider");
  EXPECT_TRUE((*hotel->deepContent->deepHotel->rooms)[0]->guarantee);

  const auto& cinema = (*response->pois)[2];
  ASSERT_TRUE(cinema->deepContent->deepCinema);
  EXPECT_TRUE(cinema->deepContent->deepCinema->is3D);
  ASSERT_EQ(cinema->deepContent->deepCinema->movies->size(), 2u);
  const auto& movies = *cinema->deepContent->deepCinema->movies;
  EXPECT_EQ((*movies[0]->tickets)[0]->price, 45.5);
  // A movie without tickets has a null ticket list.
  EXPECT_FALSE(movies[1]->tickets);

  // "Dining" is not "dining": a deep content without any of the four.
  const auto& other = (*response->pois)[3];
  ASSERT_TRUE(other->deepContent);
  EXPECT_FALSE(other->deepContent->deepDining || other->deepContent->deepHotel ||
               other->deepContent->deepScenic || other->deepContent->deepCinema);
}

TEST(SearchConverters, EmptyAndPartialBodies) {
  bool parsed = false;
  auto place = buildPlaceSearchResponse("", &parsed);
  // An empty body parses as an empty message.
  EXPECT_TRUE(parsed);
  EXPECT_EQ(place->count, 0);
  ASSERT_TRUE(place->suggestion);
  // The suggestion's lists are present and empty, while the POI list stays null.
  EXPECT_TRUE(place->suggestion->keywords && place->suggestion->keywords->empty());
  EXPECT_TRUE(place->suggestion->cities && place->suggestion->cities->empty());
  EXPECT_FALSE(place->pois);

  // A body cut inside its second POI keeps the first, and says it did not
  // parse.
  const std::string whole = body("place");
  // Dropping the last 40 bytes cuts the body inside its second POI.
  auto partial = buildPlaceSearchResponse(std::string_view(whole).substr(0, whole.size() - 40), &parsed);
  EXPECT_FALSE(parsed);
  // The count read before the cut still says 4.
  EXPECT_EQ(partial->count, 4);
  ASSERT_TRUE(partial->pois);
  EXPECT_GE(partial->pois->size(), 1u);

  auto route = buildNavigationSearchResponse("")->route;
  ASSERT_TRUE(route);
  // An empty route still has an origin, at 0, 0, while its path and transit lists stay null.
  expectPoint(route->origin, 0, 0);
  EXPECT_FALSE(route->paths);
  EXPECT_FALSE(route->transits);

  auto regeocode = buildReGeocodeSearchResponse("")->regeocode;
  ASSERT_TRUE(regeocode);
  EXPECT_EQ(regeocode->formattedAddress, "");
  expectPoint(regeocode->addressComponent->streetNumber->location, 0, 0);
  // Roads and POIs come back as empty lists rather than null.
  EXPECT_TRUE(regeocode->roads && regeocode->roads->empty());
  EXPECT_TRUE(regeocode->pois && regeocode->pois->empty());

  // These lists stay null on an empty body, but a line reply still carries a suggestion.
  EXPECT_FALSE(buildGeocodeSearchResponse("")->geocodes);
  EXPECT_FALSE(buildInputTipsSearchResponse("")->tips);
  ASSERT_TRUE(buildLineSearchResponse("")->suggestion);
  EXPECT_FALSE(buildDistrictSearchResponse("")->districts);
}

TEST(SearchConverters, TextThatIsNotUTF8IsNil) {
  place::Response message;
  auto* poi = message.add_pois();
  poi->set_name("\xff\xfe");
  // A city that holds a zero byte, 14 bytes in all.
  poi->set_city(std::string("北京\0trailing", 14));
  message.mutable_suggestion()->add_keywords()->set_keyword("\xc0");
  message.mutable_suggestion()->add_keywords()->set_keyword("ok");
  auto response = buildPlaceSearchResponse(message.SerializeAsString());
  const auto& converted = (*response->pois)[0];
  EXPECT_EQ(converted->name, std::nullopt);
  // The address was never set, so it reads as "".
  EXPECT_EQ(converted->address, "");
  EXPECT_EQ(converted->city, "北京");  // up to the first zero byte
  // A list holds texts: the keyword that is not one is left out.
  EXPECT_EQ(response->suggestion->keywords, std::vector<std::string>{"ok"});
}

TEST(SearchConverters, RouteReply) {
  auto response = buildNavigationSearchResponse(body("navigation"));
  EXPECT_EQ(response->count, 1);
  const auto& route = response->route;
  expectPoint(route->origin, 31.23, 121.47);
  EXPECT_DOUBLE_EQ(route->taxiCost, 25.5);
  // The first path carries two steps and the second carries none.
  ASSERT_EQ(route->paths->size(), 2u);
  const auto& steps = *(*route->paths)[0]->steps;
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0]->polyline, kStepPolylineText);
  ASSERT_EQ(steps[0]->tmcs->size(), 1u);
  EXPECT_EQ((*steps[0]->tmcs)[0]->status, 2);
  ASSERT_EQ(steps[0]->cities->size(), 2u);
  const auto& city = (*steps[0]->cities)[0];
  EXPECT_EQ(city->city, "上海");
  EXPECT_EQ(city->num, 0);
  ASSERT_EQ(city->districts->size(), 1u);
  EXPECT_EQ((*city->districts)[0]->adcode, "310101");
  ASSERT_TRUE((*steps[0]->cities)[1]->districts);
  // The second city's districts are an empty list, not null.
  EXPECT_TRUE((*steps[0]->cities)[1]->districts->empty());
  // A step without a polyline gives nullopt, and its missing instruction gives "".
  EXPECT_EQ(steps[1]->polyline, std::nullopt);
  EXPECT_EQ(steps[1]->instruction, "");
  EXPECT_FALSE(steps[1]->tmcs);
  ASSERT_TRUE((*route->paths)[1]->steps);
  // A path with no steps has an empty list, not null.
  EXPECT_TRUE((*route->paths)[1]->steps->empty());

  ASSERT_EQ(route->transits->size(), 1u);
  const auto& segments = *(*route->transits)[0]->segments;
  ASSERT_EQ(segments.size(), 2u);
  ASSERT_TRUE(segments[0]->walking);
  EXPECT_EQ(segments[0]->walking->distance, 200);
  ASSERT_TRUE(segments[0]->busline);
  EXPECT_EQ(segments[0]->busline->name, "1路");  // the first of three
  EXPECT_EQ(segments[0]->enterName, "入口");
  // A missing exit location reads as 0, 0.
  expectPoint(segments[0]->exitLocation, 0, 0);
  EXPECT_FALSE(segments[1]->busline);
  EXPECT_FALSE(segments[1]->walking);  // a leg without steps is not exposed
}

TEST(SearchConverters, ShortPolylinesAreNeverReadPast) {
  navigation::Response message;
  auto* step = message.mutable_route()->add_paths()->add_steps();
  // Three bytes are too few to hold a polyline, so the step gets nullopt rather than a read past
  // the data.
  step->set_polyline(std::string("\x00\x00\x01", 3));
  district::Response districts;
  auto* d = districts.add_districts();
  // A one-byte polyline and an empty one, both too short to convert.
  d->add_polyline(std::string("\x01", 1));
  d->add_polyline(std::string());
  auto* leaf = d->add_districts();
  leaf->add_polyline(std::string("\x01", 1));

  auto route = buildNavigationSearchResponse(message.SerializeAsString())->route;
  EXPECT_EQ((*(*route->paths)[0]->steps)[0]->polyline, std::nullopt);
  auto converted = buildDistrictSearchResponse(districts.SerializeAsString());
  const auto& top = (*converted->districts)[0];
  ASSERT_TRUE(top->polylines);
  // Both short polylines are left out, which leaves a present but empty list.
  EXPECT_TRUE(top->polylines->empty());
}

TEST(SearchConverters, GeocodeTipsAndReverseGeocode) {
  auto tips = buildInputTipsSearchResponse(body("inputtips"));
  EXPECT_EQ(tips->count, 2);
  ASSERT_EQ(tips->tips->size(), 2u);
  EXPECT_EQ((*tips->tips)[1]->name, "天坛");
  EXPECT_EQ((*tips->tips)[1]->district, "东城区");

  auto geocode = buildGeocodeSearchResponse(body("geocode"));
  ASSERT_EQ(geocode->geocodes->size(), 2u);
  const auto& first = (*geocode->geocodes)[0];
  // Levels come back as a list of texts, in reply order.
  EXPECT_EQ(first->level, (std::vector<std::string>{"城市", "道路"}));
  EXPECT_EQ(first->neighborhood, "社区");
  EXPECT_EQ(first->building, "");
  expectPoint(first->location, 39.9, 116.4);
  ASSERT_TRUE((*geocode->geocodes)[1]->level);
  // A geocode without levels has an empty list, not null.
  EXPECT_TRUE((*geocode->geocodes)[1]->level->empty());

  auto regeocode = buildReGeocodeSearchResponse(body("regeocode"))->regeocode;
  EXPECT_EQ(regeocode->formattedAddress, "北京市东城区东华门街道");
  EXPECT_EQ(regeocode->addressComponent->building, "大厦");
  // A missing neighborhood reads as "".
  EXPECT_EQ(regeocode->addressComponent->neighborhood, "");
  EXPECT_EQ(regeocode->addressComponent->streetNumber->number, "1号");
  expectPoint(regeocode->addressComponent->streetNumber->location, 39.91, 116.41);
  ASSERT_EQ(regeocode->roads->size(), 1u);
  EXPECT_EQ((*regeocode->roads)[0]->distance, 30);
  EXPECT_EQ((*regeocode->roadinters)[0]->secondName, "南池子大街");
  ASSERT_EQ(regeocode->pois->size(), 1u);
  EXPECT_EQ((*regeocode->pois)[0]->name, "咖啡馆");
}

TEST(SearchConverters, BusLinesAndStopsConvertEveryLevel) {
  auto lines = buildLineSearchResponse(body("line"));
  ASSERT_TRUE(lines->suggestion);
  EXPECT_TRUE(lines->suggestion->keywords->empty());
  ASSERT_EQ(lines->buslines->size(), 2u);
  const auto& line = (*lines->buslines)[0];
  EXPECT_EQ(line->polyline, kLinePolylineText);
  // The distance is a float, so 12.5 compares exactly.
  EXPECT_EQ(line->distance, 12.5f);
  EXPECT_EQ(line->startStop->name, "天安门东");
  ASSERT_TRUE(line->endStop);
  // The end stop is present even when the reply gives it no name or location: "" and 0, 0.
  EXPECT_EQ(line->endStop->name, "");
  expectPoint(line->endStop->location, 0, 0);
  EXPECT_EQ(line->bounds->size(), 2u);
  EXPECT_EQ(line->busStops->size(), 2u);
  ASSERT_TRUE(line->departureStop);
  const auto& bare = (*lines->buslines)[1];
  EXPECT_EQ(bare->polyline, std::nullopt);
  // A bare line has nullopt for its polyline but empty lists for its bounds and stops.
  EXPECT_TRUE(bare->bounds && bare->bounds->empty());
  EXPECT_TRUE(bare->busStops && bare->busStops->empty());

  auto stops = buildStopSearchResponse(body("stop"));
  ASSERT_EQ(stops->busstops->size(), 1u);
  const auto& stop = (*stops->busstops)[0];
  EXPECT_EQ(stop->sequence, 3);
  ASSERT_EQ(stop->buslines->size(), 1u);
  const auto& outer = (*stop->buslines)[0];
  ASSERT_EQ(outer->busStops->size(), 2u);
  // Stops and lines nest: a stop's line holds stops, which hold lines of their own.
  const auto& middle = (*outer->busStops)[1];
  EXPECT_EQ(middle->name, "站1");
  ASSERT_EQ(middle->buslines->size(), 1u);
  const auto& inner = (*middle->buslines)[0];
  EXPECT_EQ(inner->name, "1路-inner");
  ASSERT_EQ(inner->busStops->size(), 2u);
  // At the innermost level, the stops' line lists are empty.
  EXPECT_TRUE((*inner->busStops)[0]->buslines->empty());
}

TEST(SearchConverters, DistrictTree) {
  auto response = buildDistrictSearchResponse(body("district"));
  EXPECT_EQ(response->count, 1);
  ASSERT_EQ(response->districts->size(), 1u);
  const auto& top = (*response->districts)[0];
  EXPECT_EQ(top->level, "province");
  expectPoint(top->center, 39.9, 116.4);
  // Both polylines are kept, in reply order.
  EXPECT_EQ(top->polylines, (std::vector<std::string>{kLinePolylineText, kStepPolylineText}));
  const auto& middle = (*top->districts)[0];
  const auto& leaf = (*middle->districts)[0];
  EXPECT_EQ(leaf->name, "东华门街道");
  ASSERT_TRUE(leaf->districts);
  EXPECT_TRUE(leaf->districts->empty());
  // The leaf has an empty list of districts but a null list of polylines.
  EXPECT_FALSE(leaf->polylines);
}

}  // namespace

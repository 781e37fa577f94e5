// Result, request and response objects: descriptions, copies and defaults,
// and the place filter's text.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/exceptions.h"
#include "search/diru_device_identifier.h"
#include "search/diru_request_header.h"
#include "search/diru_search_obj.h"
#include "search/diru_search_requests.h"
#include "search/diru_search_responses.h"

namespace {

using namespace courier::search;

// Every test photo shares url "u" and provider "p", so only the titles differ in the expected
// text.
std::shared_ptr<DIruPhoto> photo(const char* title) { return DIruPhoto::photoWithTitle(title, "u", "p"); }

TEST(SearchModel, Descriptions) {
  auto groupBuy = std::make_shared<DIruGroupBuy>();
  // The double braces fill the optional list directly.
  groupBuy->photos = {{photo("a"), photo("b")}};
  auto emptyGroupBuy = std::make_shared<DIruGroupBuy>();
  // emplace makes the list present but empty, which prints "photos:[]".
  emptyGroupBuy->photos.emplace();

  auto district = DIruDistrict::districtWithName("北京市", "110000");
  district->center = DIruGeoPoint::locationWithLatitude(39.9, 116.4);
  district->polylines = {{"1,2", "3,4"}};
  // The sub-district has no adcode and no polylines, so they print as (null) and [(null)], while
  // its absent sub-district list prints [].
  district->districts = {{DIruDistrict::districtWithName("东城区", std::nullopt)}};

  auto suggestion = std::make_shared<DIruSuggestion>();
  suggestion->keywords = {{"k1", "k2"}};

  auto polygon = DIruGeoPolygon::polygonWithPoints({{DIruGeoPoint::locationWithLatitude(1, 2)}});

  auto deep = std::make_shared<DIruDeepContent>();
  deep->type = "cinema";
  // Only deepCinema is set; its own unset fields print (null) and its movie list prints [].
  deep->deepCinema = std::make_shared<DIruCinemaDeepContent>();

  auto line = std::make_shared<DIruBusLine>();
  line->distance = 12.5f;
  line->bounds = {{DIruGeoPoint::locationWithLatitude(1, 2)}};

  struct Case {
    const char* name;
    std::string description;
    std::string expected;
  };
  // Several cases compare only the tail from a label on, so the fields before it need not be
  // spelled out. Label spacing differs: "Point:" has no blank after the colon, while "Photo: " has
  // one.
  const Case cases[] = {
      {"point: six decimals", DIruGeoPoint::locationWithLatitude(39.9, -116.25)->description(),
       "{39.900000, -116.250000}"},
      {"polygon: label without blank", polygon->description(), "{points:[\nPoint:{1.000000, 2.000000}]}"},
      {"two photos", groupBuy->description().substr(groupBuy->description().find("photos:[")),
       "photos:[\nPhoto: {title: a, url: u, provider: p}\nPhoto: {title: b, url: u, provider: p}]}"},
      {"empty list", emptyGroupBuy->description().substr(emptyGroupBuy->description().find("photos:[")),
       "photos:[]}"},
      {"district", district->description(),
       "{name: 北京市, adcode: 110000, citycode: (null), center: {39.900000, 116.400000}, polyline: [(\n    1,2,\n"
       "    3,4\n)], level: (null), subDistricts: [\nDistrict: {name: 东城区, adcode: (null), citycode: (null), "
       "center: (null), polyline: [(null)], level: (null), subDistricts: []}]}"},
      {"suggestion", suggestion->description(), "{keywords:[\nKey: k1\nKey: k2], cities:[]}"},
      {"fresh POI",
       std::make_shared<DIruPOI>()->description(),
       "{uid: (null), name: (null), type: (null), location: (null), address: (null), tel: (null), distance: 0, "
       "postcode: (null), website: (null), email: (null), province: (null), pcode: (null), city: (null), "
       "citycode: (null), district: (null), adcode: (null), gridcode: (null), navipoiid: (null), enterLocation: "
       "(null), exitLocation: (null), weight: 0.00, match: 0.00, recommend: 0, timestamp: (null), direction: "
       "(null), hasIndoorMap: 0, indoorMapProvider: (null), businessArea: (null), bizExtension: (null), "
       "richContent: (null), deepContent: (null)}"},
      {"deep cinema label", deep->description().substr(deep->description().find("deepCinema")),
       "deepCinema{is3D: 0, parking: (null), opentimeGDF: (null), opentime: (null), movies:[]}}"},
      {"biz extension", std::make_shared<DIruBizExtention>()->description(),
       "{rating: 0.00, cost: 0.00, starForHotel: 0, lowestPriceForHotel: 0.00, mealOrderingForDining: 0, "
       "seatOrderingForCinema: 0, ticketOrderingScenic: 0, hasGroupbuy: 0, hasDiscount: 0}"},
      {"bus line bounds and float", line->description().substr(line->description().find("distance")),
       "distance: 12.50, duration: 0, basicPrice: 0.00, totalPrice: 0.00, bounds: (\n    {1.000000, 2.000000}\n), "
       "busStopsNum: 0, departureStop: (null), arrivalStop: (null), busStops:[]}"},
      {"TMC", DIruTMC::TMCWithLCode("L", 5, -1)->description(), "{lcode: L, distance: 5, status: -1}"},
      {"rich content labels",
       [] {
         // Builds rich content holding one empty group-buy and keeps the text before that item's
         // "{typeCode", so the case checks only the list and item labels.
         auto rich = std::make_shared<DIruRichContent>();
         rich->groupbuys = {{std::make_shared<DIruGroupBuy>()}};
         auto text = rich->description();
         return text.substr(0, text.find("{typeCode"));
       }(),
       "{groupbuys:[\nGruop: "},
      {"resolution", DIruResolution::initWithWidth(750, 1334)->description(), "{750 * 1334}"},
      {"request header",
       [] {
         // Only some fields are set. The description joins name:value pairs with "&" in a fixed
         // order, absent texts print (null), and the unset language prints 0.
         DIruRequestHeader header;
         header.key = "k";
         header.sid = 22;
         header.apiVersion = "2.5.0";
         header.resolution = DIruResolution::initWithWidth(1, 2);
         header.productType = 1;
         header.extensions = "base";
         header.coordsys = 2;
         return header.description();
       }(),
       "key:k&sid:22&protocolID:(null)&appId:(null)&appVersion:(null)&pkg:(null)&locale:(null)&osType:(null)&"
       "osVersion:(null)&model:(null)&imei:(null)&sim:(null)&netType:(null)&netProvider:(null)&wifiMac:(null)&"
       "version:2.5.0&resolution:{1 * 2}&product:1&language:0&extesions:base&coordsys:2"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.description, c.expected) << c.name;
}

// Each byte is written as two upper-case hex digits joined by colons, so 0x0b gives 0B and 0x01
// gives 01; no address gives no text.
TEST(SearchModel, HardwareAddressText) {
  EXPECT_EQ(formatHardwareAddress(std::array<std::uint8_t, 6>{0x00, 0x1a, 0xff, 0x0b, 0xc0, 0x01}), "00:1A:FF:0B:C0:01");
  EXPECT_EQ(formatHardwareAddress(std::nullopt), std::nullopt);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(macaddressOf(std::nullopt), std::nullopt);
  EXPECT_EQ(macaddressOf(std::array<std::uint8_t, 6>{0x00, 0x1a, 0xff, 0x0b, 0xc0, 0x01}), "00:1A:FF:0B:C0:01");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error: if_nametoindex error\n");
}

TEST(SearchModel, GeometryCopiesAreDeep) {
  auto source = DIruGeoPolygon::polygonWithPoints({{DIruGeoPoint::locationWithLatitude(1, 2)}});
  auto copy = source->copy();
  (*copy->points)[0]->latitude = 50;
  EXPECT_EQ((*source->points)[0]->latitude, 1);

  auto empty = std::make_shared<DIruGeoPolygon>();
  // Copying a polygon with no points gives a present, empty list rather than none.
  ASSERT_TRUE(empty->copy()->points.has_value());
  EXPECT_TRUE(empty->copy()->points->empty());
}

TEST(SearchModel, RequestsKeepCopiesOfWhatTheyAreGiven) {
  DIruPlaceSearchRequest request;
  // Defaults are search type 2, offset 20, page 1 and radius 0; the radius differs from the
  // schema's default of 3000.
  EXPECT_EQ(request.searchType(), 2);
  EXPECT_EQ(request.uid(), "");
  EXPECT_EQ(request.offset(), 20);
  EXPECT_EQ(request.page(), 1);
  EXPECT_EQ(request.radius(), 0);
  EXPECT_FALSE(request.location());
  auto point = DIruGeoPoint::locationWithLatitude(1, 2);
  // setLocation keeps its own copy, so changing the point afterwards leaves the request's latitude
  // at 1.
  request.setLocation(point);
  point->latitude = 9;
  EXPECT_EQ(request.location()->latitude, 1);
  auto filter = std::make_shared<DIruPlaceSearchFilter>();
  filter->setCostFilter(std::vector<double>{1.0});
  // The filter is copied on set as well, so the later two-value cost never reaches the request.
  request.setSearchFilter(filter);
  filter->setCostFilter(std::vector<double>{2.0, 3.0});
  EXPECT_EQ(request.searchFilter()->costFilter()->size(), 1u);

  struct Case {
    std::string description;
    const char* expected;
  };
  DIruReGeocodeSearchRequest regeocode;
  regeocode.setLocation(DIruGeoPoint::locationWithLatitude(3, 4));
  regeocode.setRadius(500);
  // Each kind prints its class name and search type; the same numbers are the sid the service sees
  // in the API tests.
  const Case cases[] = {
      {request.description(), "DIruPlaceSearchRequest - type: 2, uid: , keyword: "},
      {regeocode.description(), "DIruReGeocodeSearchRequest - type: 6, location: {3.000000, 4.000000}, radius: 500"},
      {DIruNavigationSearchRequest().description(),
       "DIruNavigationSearchRequest - type: 20, origin: (null), destination: (null)"},
      {DIruRoadSearchRequest().description(), "DIruRoadSearchRequest - type: 11, uid: "},
      {DIruBusStopSearchRequest().description(), "DIruBusStopSearchRequest - type: 8, keywords: "},
  };
  for (const auto& c : cases) EXPECT_EQ(c.description, c.expected);
  // Kinds without a description case still have their search types checked.
  EXPECT_EQ(DIruGeocodeSearchRequest().searchType(), 5);
  EXPECT_EQ(DIruInputTipsSearchRequest().searchType(), 9);
  EXPECT_EQ(DIruBusLineSearchRequest().searchType(), 14);
  EXPECT_EQ(DIruDistrictSearchRequest().searchType(), 22);
}

// Only prefixes are compared, 72 and 66 characters long, up to the start of the first item's body.
TEST(SearchModel, ResponseDescriptions) {
  DIruPlaceSearchResponse place;
  place.count = 1;
  place.pois = {{std::make_shared<DIruPOI>()}};
  EXPECT_EQ(place.description().substr(0, 72),
            "DIruPlaceSearchResponse - count: 1, suggestion: (null), POIs:[\npoi:{uid:");
  DIruDistrictSearchResponse district;
  // count stays 0 because only the list is set.
  district.districts = {{DIruDistrict::districtWithName("a", "b")}};
  EXPECT_EQ(district.description().substr(0, 66),
            "DIruDistrictSearchResponse - count: 0, Districts:[\ndistrict: {name");
  EXPECT_EQ(DIruReGeocodeSearchResponse().description(), "DIruReGeocodeSearchResponse - regeocode: (null)");
  EXPECT_EQ(DIruNavigationSearchResponse().description(), "DIruNavigationSearchResponse - count: 0, Route: (null)");
}

TEST(SearchModel, PlaceFilter) {
  struct Case {
    std::uint64_t require;
    std::optional<std::vector<double>> cost;
    std::uint64_t star;
    const char* text;
    const char* description;
  };
  // require is a bit mask: 5 sets bits 0 and 2, giving groupbuy and meal_ordering, while in 2|8
  // bit 1 gives discount and bit 3 adds nothing. Costs are rounded in the text (200.4 to 200, 99.5
  // to 100) but printed with two decimals in the description, where a missing bound is nil. The
  // star enters the text for 4 and 5 but not for 0 or 6, while the description always prints it.
  const Case cases[] = {
      {5, std::vector<double>{50, 200.4}, 4, "groupbuy:1|meal_ordering:1|cost:50,200|star:4",
       "DIruPlaceSearchFilter: star: 4, cost:[50.00,200.40], requireFilter:[DIruRequireGroupbuy|"
       "DIruRequireMealOrdering]"},
      {0, std::nullopt, 0, "", "DIruPlaceSearchFilter: star: 0, cost:[nil,nil], requireFilter:[DIruRequireNone]"},
      {2 | 8, std::vector<double>{99.5}, 6, "discount:1|cost:100",
       "DIruPlaceSearchFilter: star: 6, cost:[99.50,nil], requireFilter:[DIruRequireDiscount]"},
      {0, std::vector<double>{}, 5, "star:5",
       "DIruPlaceSearchFilter: star: 5, cost:[nil,nil], requireFilter:[DIruRequireNone]"},
  };
  for (const auto& c : cases) {
    DIruPlaceSearchFilter filter;
    filter.setRequireFilter(c.require);
    filter.setCostFilter(c.cost);
    filter.setStarFilter(c.star);
    EXPECT_EQ(filter.filterString(), c.text);
    EXPECT_EQ(filter.description(), c.description);
  }
  // The static helpers take a bit index: index 2 is meal_ordering, and index 0 describes as
  // DIruRequireGroupbuy.
  EXPECT_EQ(DIruPlaceSearchFilter::getRequireFilterString(2), "meal_ordering:1");
  EXPECT_EQ(DIruPlaceSearchFilter::getDescriptionFilterString(0), "DIruRequireGroupbuy");
  // Index 3 has no name and throws here, whereas bit 3 in a mask above is simply skipped.
  EXPECT_THROW(DIruPlaceSearchFilter::getRequireFilterString(3), platform::base::NamedException);
}

}  // namespace

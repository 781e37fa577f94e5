/*
 * Nine request classes, one per search kind, each a set of getters and setters over private
 * fields. Each class's searchType_ starts at that kind's DIruSearchType value and can be
 * overwritten with any number. Texts start as the present empty string and text lists start
 * absent, so an untouched request holds "" for every text but nil for every list. Setters taking a
 * shared point, polygon or filter store value->copy() and turn null into null. The getters return
 * the stored pointer itself, so whoever mutates the object behind a getter's result changes the
 * request.
 */
#pragma once

// The request objects of the eight search kinds (and of the road search,
// which has no operation). Plain value holders: each initialises its kind's
// defaults; texts, arrays and numbers are values, and points, polygons and
// the place filter are copied when set, so a caller changing its own object
// afterwards does not change the request. A request is used on one thread at
// a time; while it is in flight (DIruSearchAPI) the API only reads it.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/object.h"
#include "search/diru_geometry.h"
#include "search/diru_place_search_filter.h"
#include "search/diru_search_types.h"
#include "search/diru_values.h"

namespace courier::search {

// Holds every place criterion at once (uid, keywords, types, city, a centre with radius, a
// polygon, a filter); the class lets any combination be set and checks none against another.
class DIruPlaceSearchRequest : public platform::base::Object {
 public:
  std::string description() const override;

  std::int64_t searchType() const { return searchType_; }
  void setSearchType(std::int64_t value) { searchType_ = value; }
  bool requireExtension() const { return requireExtension_; }
  void setRequireExtension(bool value) { requireExtension_ = value; }
  const std::shared_ptr<DIruPlaceSearchFilter>& searchFilter() const { return searchFilter_; }
  // Null clears the filter; any other filter is copied, so the request owns the only pointer to
  // what it stores.
  void setSearchFilter(const std::shared_ptr<DIruPlaceSearchFilter>& value) { searchFilter_ = value ? value->copy() : nullptr; }
  bool requireGroup() const { return requireGroup_; }
  void setRequireGroup(bool value) { requireGroup_ = value; }
  bool requireDiscount() const { return requireDiscount_; }
  void setRequireDiscount(bool value) { requireDiscount_ = value; }
  const DIruText& uid() const { return uid_; }
  void setUid(DIruText value) { uid_ = std::move(value); }
  const std::shared_ptr<DIruGeoPoint>& location() const { return location_; }
  // Same copy-or-null rule as the filter; location() then hands out the request's copy, not the
  // caller's point.
  void setLocation(const std::shared_ptr<DIruGeoPoint>& value) { location_ = value ? value->copy() : nullptr; }
  std::int64_t radius() const { return radius_; }
  void setRadius(std::int64_t value) { radius_ = value; }
  const std::shared_ptr<DIruGeoPolygon>& polygon() const { return polygon_; }
  void setPolygon(const std::shared_ptr<DIruGeoPolygon>& value) { polygon_ = value ? value->copy() : nullptr; }
  const DIruText& keywords() const { return keywords_; }
  void setKeywords(DIruText value) { keywords_ = std::move(value); }
  const DIruTextList& types() const { return types_; }
  void setTypes(DIruTextList value) { types_ = std::move(value); }
  const DIruTextList& city() const { return city_; }
  void setCity(DIruTextList value) { city_ = std::move(value); }
  std::int64_t sortrule() const { return sortrule_; }
  void setSortrule(std::int64_t value) { sortrule_ = value; }
  std::int64_t offset() const { return offset_; }
  void setOffset(std::int64_t value) { offset_ = value; }
  std::int64_t page() const { return page_; }
  void setPage(std::int64_t value) { page_ = value; }

 private:
  // Starts at DIruSearchType_Place, which is 2.
  std::int64_t searchType_ = DIruSearchType_Place;
  bool requireExtension_ = false;
  std::shared_ptr<DIruPlaceSearchFilter> searchFilter_;
  bool requireGroup_ = false;
  bool requireDiscount_ = false;
  // Present but empty, unlike types_ and city_, which start absent; setUid(std::nullopt) makes it
  // absent.
  DIruText uid_ = std::string("");
  std::shared_ptr<DIruGeoPoint> location_;
  // 0 until set; no setter in this file bounds radius, offset or page, so negative values are kept
  // as given.
  std::int64_t radius_ = 0;
  std::shared_ptr<DIruGeoPolygon> polygon_;
  DIruText keywords_ = std::string("");
  DIruTextList types_;
  DIruTextList city_;
  std::int64_t sortrule_ = 0;
  // Defaults offset 20 and page 1; BusLine and BusStop requests start with the same pair.
  std::int64_t offset_ = 20;
  std::int64_t page_ = 1;
};

// An address with an optional city list; the city list is its only field that starts absent.
class DIruGeocodeSearchRequest : public platform::base::Object {
 public:
  std::string description() const override;

  std::int64_t searchType() const { return searchType_; }
  void setSearchType(std::int64_t value) { searchType_ = value; }
  const DIruText& address() const { return address_; }
  void setAddress(DIruText value) { address_ = std::move(value); }
  const DIruTextList& city() const { return city_; }
  void setCity(DIruTextList value) { city_ = std::move(value); }

 private:
  // Starts at DIruSearchType_Geocode, which is 5.
  std::int64_t searchType_ = DIruSearchType_Geocode;
  DIruText address_ = std::string("");
  DIruTextList city_;
};

// A point, a radius, a poi id filter and the extension flag; location_ stays null until
// setLocation receives a non-null point.
class DIruReGeocodeSearchRequest : public platform::base::Object {
 public:
  std::string description() const override;

  std::int64_t searchType() const { return searchType_; }
  void setSearchType(std::int64_t value) { searchType_ = value; }
  bool requireExtension() const { return requireExtension_; }
  void setRequireExtension(bool value) { requireExtension_ = value; }
  const std::shared_ptr<DIruGeoPoint>& location() const { return location_; }
  void setLocation(const std::shared_ptr<DIruGeoPoint>& value) { location_ = value ? value->copy() : nullptr; }
  std::int64_t radius() const { return radius_; }
  void setRadius(std::int64_t value) { radius_ = value; }
  const DIruText& poiIdFilter() const { return poiIdFilter_; }
  void setPoiIdFilter(DIruText value) { poiIdFilter_ = std::move(value); }

 private:
  // Starts at DIruSearchType_ReGeocode, which is 6.
  std::int64_t searchType_ = DIruSearchType_ReGeocode;
  bool requireExtension_ = false;
  std::shared_ptr<DIruGeoPoint> location_;
  std::int64_t radius_ = 0;
  // An empty text, not nil, until set.
  DIruText poiIdFilter_ = std::string("");
};

// Keywords with optional type and city lists; both lists start absent while keywords start as "".
class DIruInputTipsSearchRequest : public platform::base::Object {
 public:
  std::string description() const override;

  std::int64_t searchType() const { return searchType_; }
  void setSearchType(std::int64_t value) { searchType_ = value; }
  const DIruText& keywords() const { return keywords_; }
  void setKeywords(DIruText value) { keywords_ = std::move(value); }
  const DIruTextList& types() const { return types_; }
  void setTypes(DIruTextList value) { types_ = std::move(value); }
  const DIruTextList& city() const { return city_; }
  void setCity(DIruTextList value) { city_ = std::move(value); }

 private:
  // Starts at DIruSearchType_InputTips, which is 9.
  std::int64_t searchType_ = DIruSearchType_InputTips;
  DIruText keywords_ = std::string("");
  DIruTextList types_;
  DIruTextList city_;
};

// Looked up by uid or keywords, both starting as "", with the paging pair of the place request.
class DIruBusLineSearchRequest : public platform::base::Object {
 public:
  std::string description() const override;

  std::int64_t searchType() const { return searchType_; }
  void setSearchType(std::int64_t value) { searchType_ = value; }
  bool requireExtension() const { return requireExtension_; }
  void setRequireExtension(bool value) { requireExtension_ = value; }
  const DIruText& uid() const { return uid_; }
  void setUid(DIruText value) { uid_ = std::move(value); }
  const DIruText& keywords() const { return keywords_; }
  void setKeywords(DIruText value) { keywords_ = std::move(value); }
  const DIruTextList& city() const { return city_; }
  void setCity(DIruTextList value) { city_ = std::move(value); }
  std::int64_t offset() const { return offset_; }
  void setOffset(std::int64_t value) { offset_ = value; }
  std::int64_t page() const { return page_; }
  void setPage(std::int64_t value) { page_ = value; }

 private:
  // Starts at DIruSearchType_BusLine, which is 14.
  std::int64_t searchType_ = DIruSearchType_BusLine;
  bool requireExtension_ = false;
  DIruText uid_ = std::string("");
  DIruText keywords_ = std::string("");
  DIruTextList city_;
  std::int64_t offset_ = 20;
  std::int64_t page_ = 1;
};

// Keywords and city with paging; no uid field, unlike the bus-line request.
class DIruBusStopSearchRequest : public platform::base::Object {
 public:
  std::string description() const override;

  std::int64_t searchType() const { return searchType_; }
  void setSearchType(std::int64_t value) { searchType_ = value; }
  const DIruText& keywords() const { return keywords_; }
  void setKeywords(DIruText value) { keywords_ = std::move(value); }
  const DIruTextList& city() const { return city_; }
  void setCity(DIruTextList value) { city_ = std::move(value); }
  std::int64_t offset() const { return offset_; }
  void setOffset(std::int64_t value) { offset_ = value; }
  std::int64_t page() const { return page_; }
  void setPage(std::int64_t value) { page_ = value; }

 private:
  // Starts at DIruSearchType_BusStop, which is 8.
  std::int64_t searchType_ = DIruSearchType_BusStop;
  DIruText keywords_ = std::string("");
  DIruTextList city_;
  std::int64_t offset_ = 20;
  std::int64_t page_ = 1;
};

// Only a kind and a uid.
class DIruRoadSearchRequest : public platform::base::Object {
 public:
  std::string description() const override;

  std::int64_t searchType() const { return searchType_; }
  void setSearchType(std::int64_t value) { searchType_ = value; }
  const DIruText& uid() const { return uid_; }
  void setUid(DIruText value) { uid_ = std::move(value); }

 private:
  // Starts at DIruSearchType_Road, which is 11.
  std::int64_t searchType_ = DIruSearchType_Road;
  DIruText uid_ = std::string("");
};

// Two endpoints, given as points and as ids, plus waypoints, polygons and a road to avoid and the
// numeric options; every field is independent here and none is required by this class.
class DIruNavigationSearchRequest : public platform::base::Object {
 public:
  std::string description() const override;

  std::int64_t searchType() const { return searchType_; }
  void setSearchType(std::int64_t value) { searchType_ = value; }
  std::int64_t multipath() const { return multipath_; }
  void setMultipath(std::int64_t value) { multipath_ = value; }
  const DIruList<DIruGeoPoint>& waypoints() const { return waypoints_; }
  // Takes the list as given: its elements are the caller's shared pointers, not copies, unlike
  // setOrigin and setDestination.
  void setWaypoints(DIruList<DIruGeoPoint> value) { waypoints_ = std::move(value); }
  const DIruList<DIruGeoPolygon>& avoidpolygons() const { return avoidpolygons_; }
  // Same as waypoints: the polygons stay shared with whoever built the list.
  void setAvoidpolygons(DIruList<DIruGeoPolygon> value) { avoidpolygons_ = std::move(value); }
  const DIruText& avoidroad() const { return avoidroad_; }
  void setAvoidroad(DIruText value) { avoidroad_ = std::move(value); }
  const DIruText& originId() const { return originId_; }
  void setOriginId(DIruText value) { originId_ = std::move(value); }
  const DIruText& destinationId() const { return destinationId_; }
  void setDestinationId(DIruText value) { destinationId_ = std::move(value); }
  bool nightflag() const { return nightflag_; }
  void setNightflag(bool value) { nightflag_ = value; }
  std::int64_t strategy() const { return strategy_; }
  void setStrategy(std::int64_t value) { strategy_ = value; }
  const std::shared_ptr<DIruGeoPoint>& origin() const { return origin_; }
  // Copied when non-null, so the caller's point may change afterwards without moving the origin.
  void setOrigin(const std::shared_ptr<DIruGeoPoint>& value) { origin_ = value ? value->copy() : nullptr; }
  const std::shared_ptr<DIruGeoPoint>& destination() const { return destination_; }
  void setDestination(const std::shared_ptr<DIruGeoPoint>& value) { destination_ = value ? value->copy() : nullptr; }
  // A single text here, where other kinds carry a city list.
  const DIruText& city() const { return city_; }
  void setCity(DIruText value) { city_ = std::move(value); }
  bool requireExtension() const { return requireExtension_; }
  void setRequireExtension(bool value) { requireExtension_ = value; }

 private:
  // Starts at DIruSearchType_Navigation, which is 20.
  std::int64_t searchType_ = DIruSearchType_Navigation;
  // multipath, strategy and nightflag start at 0 and false; their numbers pass through untouched.
  std::int64_t multipath_ = 0;
  DIruList<DIruGeoPoint> waypoints_;
  DIruList<DIruGeoPolygon> avoidpolygons_;
  DIruText avoidroad_ = std::string("");
  DIruText originId_ = std::string("");
  DIruText destinationId_ = std::string("");
  bool nightflag_ = false;
  std::int64_t strategy_ = 0;
  std::shared_ptr<DIruGeoPoint> origin_;
  // Both endpoints null until set; the ids below start as "" independently of them.
  std::shared_ptr<DIruGeoPoint> destination_;
  DIruText city_ = std::string("");
  bool requireExtension_ = false;
};

// Keywords and the extension flag only.
class DIruDistrictSearchRequest : public platform::base::Object {
 public:
  std::string description() const override;

  std::int64_t searchType() const { return searchType_; }
  void setSearchType(std::int64_t value) { searchType_ = value; }
  const DIruText& keywords() const { return keywords_; }
  void setKeywords(DIruText value) { keywords_ = std::move(value); }
  bool requireExtension() const { return requireExtension_; }
  void setRequireExtension(bool value) { requireExtension_ = value; }

 private:
  // Starts at DIruSearchType_District, which is 22.
  std::int64_t searchType_ = DIruSearchType_District;
  DIruText keywords_ = std::string("");
  bool requireExtension_ = false;
};
}  // namespace courier::search

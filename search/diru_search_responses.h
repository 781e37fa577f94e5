/*
 * Nine result holders, one per search kind, filled by the response builders. Every kind except
 * ReGeocode has a count that starts at 0. Place, bus-line and bus-stop responses also carry an
 * optional suggestion. The rest of each response is either a list that starts absent or a single
 * shared object that starts null. Everything is public, so a builder or a caller writes the
 * members directly.
 */
#pragma once

// The response objects of the search kinds, filled by the response builders
// and handed to the delegate. Plain data holders like the result objects
// (diru_result_common.h): public members, nil until filled.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/object.h"
#include "search/diru_search_obj.h"
#include "search/diru_values.h"

namespace courier::search {

class DIruPlaceSearchResponse : public platform::base::Object {
 public:
  std::string description() const override;
  // Set on its own: nothing here ties it to the size of pois, so a count can differ from the
  // list's length.
  std::int64_t count = 0;
  std::shared_ptr<DIruSuggestion> suggestion;
  // Absent (nil) until a builder fills it, which is different from an empty list of results.
  DIruList<DIruPOI> pois;
};

class DIruGeocodeSearchResponse : public platform::base::Object {
 public:
  std::string description() const override;
  std::int64_t count = 0;
  DIruList<DIruGeocode> geocodes;
};

class DIruReGeocodeSearchResponse : public platform::base::Object {
 public:
  std::string description() const override;
  // The only response without a count; null until filled.
  std::shared_ptr<DIruReGeocode> regeocode;
};

class DIruInputTipsSearchResponse : public platform::base::Object {
 public:
  std::string description() const override;
  std::int64_t count = 0;
  DIruList<DIruTip> tips;
};

class DIruBusLineSearchResponse : public platform::base::Object {
 public:
  std::string description() const override;
  std::int64_t count = 0;
  // Null when the reply gave no suggestion; the bus-stop response holds the same kind of object.
  std::shared_ptr<DIruSuggestion> suggestion;
  DIruList<DIruBusLine> buslines;
};

class DIruBusStopSearchResponse : public platform::base::Object {
 public:
  std::string description() const override;
  std::int64_t count = 0;
  std::shared_ptr<DIruSuggestion> suggestion;
  DIruList<DIruBusStop> busstops;
};

class DIruRoadSearchResponse : public platform::base::Object {
 public:
  std::string description() const override;
  std::int64_t count = 0;
  DIruList<DIruRoad> roads;
};

class DIruNavigationSearchResponse : public platform::base::Object {
 public:
  std::string description() const override;
  std::int64_t count = 0;
  // One route beside the count, not a list of routes.
  std::shared_ptr<DIruRoute> route;
};

class DIruDistrictSearchResponse : public platform::base::Object {
 public:
  std::string description() const override;
  std::int64_t count = 0;
  // Absent until filled, like the other result lists.
  DIruList<DIruDistrict> districts;
};

}  // namespace courier::search

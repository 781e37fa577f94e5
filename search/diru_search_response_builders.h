#pragma once

// The response builders: each parses a reply body as its kind's Response
// message and converts it, field by field, into the kind's response object.
// A body that does not parse converts as far as it was read; a builder never
// returns nil and reports no error; `parsed`, when given, tells whether the
// whole body parsed. Stateless, any thread; the objects made
// belong to the caller.

#include <memory>
#include <string_view>

#include "search/diru_search_responses.h"

namespace courier::search {

std::shared_ptr<DIruPlaceSearchResponse> buildPlaceSearchResponse(std::string_view body, bool* parsed = nullptr);
std::shared_ptr<DIruNavigationSearchResponse> buildNavigationSearchResponse(std::string_view body, bool* parsed = nullptr);
std::shared_ptr<DIruInputTipsSearchResponse> buildInputTipsSearchResponse(std::string_view body, bool* parsed = nullptr);
std::shared_ptr<DIruGeocodeSearchResponse> buildGeocodeSearchResponse(std::string_view body, bool* parsed = nullptr);
std::shared_ptr<DIruReGeocodeSearchResponse> buildReGeocodeSearchResponse(std::string_view body, bool* parsed = nullptr);
std::shared_ptr<DIruBusLineSearchResponse> buildLineSearchResponse(std::string_view body, bool* parsed = nullptr);
std::shared_ptr<DIruBusStopSearchResponse> buildStopSearchResponse(std::string_view body, bool* parsed = nullptr);
std::shared_ptr<DIruDistrictSearchResponse> buildDistrictSearchResponse(std::string_view body, bool* parsed = nullptr);

}  // namespace courier::search

#pragma once

#include <cstdint>

namespace courier::search {

// The kind of a search, sent as the request header's sid.
enum DIruSearchType : std::int64_t {
  DIruSearchType_Place = 2,
  DIruSearchType_Geocode = 5,
  DIruSearchType_ReGeocode = 6,
  DIruSearchType_BusStop = 8,
  DIruSearchType_InputTips = 9,
  DIruSearchType_Road = 11,
  DIruSearchType_BusLine = 14,
  DIruSearchType_Navigation = 20,
  DIruSearchType_District = 22,
};

}  // namespace courier::search

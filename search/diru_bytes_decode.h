#pragma once

// Decodes the packed coordinate runs of the protocol's polyline fields into
// text: "lon,lat;lon,lat;..." with six decimals each. A run is a stream of
// bits, most significant first: an 18-bit count N of delta pairs, a 5-bit
// delta width w, the first latitude and longitude (30 bits each, millionths
// of a degree), then N pairs of w-bit latitude and longitude deltas.
// Pure functions: any thread.

#include <cstdint>
#include <span>
#include <string>

#include "search/diru_values.h"

namespace courier::search {

class DIruBytesDecode {
 public:
  // The text of the run held in `bytes` (the whole protocol field). Reading
  // never leaves `bytes`: a field shorter than the 83-bit head gives nil; a
  // count claiming more pairs than the field holds gives the points complete
  // so far. A delta width of 0 carries no deltas, so only the first point.
  static DIruText decodeStringFromBytes(std::span<const std::uint8_t> bytes);
  static DIruText decodeStringFromBytes(std::string_view bytes);

  // "%f,%f" of the longitude, then the latitude.
  static std::string locationStringWithLatitude(double latitude, double longitude);
};

}  // namespace courier::search

#pragma once

// Feeds arbitrary bytes to the search client as a reply frame: the frame
// reader must hand out only sections that lie inside the bytes, and the
// header and every kind's body must read (or be refused) without a crash.
// Shared by the libFuzzer target and the replay test.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "search/diru_search_framing.h"
#include "search/diru_search_response_builders.h"
#include "tests/fuzz/harness_check.h"

namespace courier::fuzz {

inline void exerciseSearchFrameReader(const std::uint8_t* data, std::size_t size) {
  using namespace courier::search;
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  auto header = DIruSearchFraming::stripResponseHeader(reply);
  auto body = DIruSearchFraming::stripResponseBody(reply);
  require(!body || header, "a body without a header");
  if (header) {
    require(header->size() + 4 <= size, "a header longer than the reply");
    require(reply.substr(4, header->size()) == *header, "a header that is not the reply's bytes");
    auto responseHeader = DIruSearchFraming::buildResponseHeaderWithData(*header);
    require(responseHeader != nullptr, "no response header object");
  }
  if (body) {
    require(header->size() + body->size() + 8 <= size, "a body longer than the reply");
    require(reply.substr(8 + header->size(), body->size()) == *body, "a body that is not the reply's bytes");
  }
  // Every kind's builder takes any bytes as its body and never returns nil.
  const std::string_view bytes = body ? std::string_view(*body) : reply;
  require(buildPlaceSearchResponse(bytes) != nullptr, "place");
  require(buildNavigationSearchResponse(bytes) != nullptr, "navigation");
  require(buildInputTipsSearchResponse(bytes) != nullptr, "input tips");
  require(buildGeocodeSearchResponse(bytes) != nullptr, "geocode");
  require(buildReGeocodeSearchResponse(bytes) != nullptr, "reverse geocode");
  require(buildLineSearchResponse(bytes) != nullptr, "bus line");
  require(buildStopSearchResponse(bytes) != nullptr, "bus stop");
  require(buildDistrictSearchResponse(bytes) != nullptr, "district");
}

}  // namespace courier::fuzz

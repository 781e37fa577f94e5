#pragma once

// The stand-in service's reply to the parcel-list query for `count`
// parcels: the benchmarks of the parcel list feed it in as a scripted body.

#include <string>

namespace courier::app::bench {

inline std::string parcelListReply(int count) {
  std::string page = R"({"code":0,"message":"","data":[)";
  for (int i = 0; i < count; ++i) {
    if (i) page += ",";
    page += R"({"expressId":)" + std::to_string(i) + R"(,"number":"YT)" + std::to_string(100000 + i) +
            R"(","arriveDate":"2026-11-01 08:00:00","status":)" + std::to_string(1 + i % 3) +
            R"(,"cabinetAddress":"阳光花园1号楼下","boxSize":)" + std::to_string(1 + i % 3) + "}";
  }
  page += "]}";
  return page;
}

}  // namespace courier::app::bench

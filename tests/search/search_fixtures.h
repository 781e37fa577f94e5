#pragma once

// Reply fixtures built by tools/search_service/search_fixtures.py with the
// Python protobuf runtime, read by the tests.

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace courier::search::testing {

inline std::string readFixture(const std::string& name) {
  std::ifstream in(std::string(COURIER_SEARCH_FIXTURES) + "/" + name + ".reply", std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing fixture " << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text the fixtures' two polylines decode to.
inline constexpr const char* kLinePolylineText =
    "116.397000,39.908000;116.396900,39.908100;116.397000,39.908000";
inline constexpr const char* kStepPolylineText = "121.470000,31.230000;121.469873,31.230127";

}  // namespace courier::search::testing

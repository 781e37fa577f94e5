// The magnetic declination of the World Magnetic Model 2025 against the
// published chart at well-known places, and what it refuses.

#include <gtest/gtest.h>

#include <cmath>

#include "platform/device/magnetic_model.h"

namespace platform::device {
namespace {

base::Date utc(int year, int month, int day) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  return base::Date(std::chrono::seconds(timegm(&t)));
}

struct Place {
  const char* name;
  Coordinate where;
  double declination;  // degrees east, mid-2025, as the model's chart reads
};

TEST(MagneticModel, DeclinationMatchesTheChartAtWellKnownPlaces) {
  const Place places[] = {
      {"Boulder", {40.015, -105.27}, 7.7},     {"Beijing", {39.9, 116.4}, -7.6},
      {"Sydney", {-33.87, 151.21}, 12.9},      {"New York", {40.71, -74.0}, -12.8},
      {"Tokyo", {35.68, 139.69}, -7.9},
  };
  for (const Place& place : places) {
    auto declination = magneticDeclination(place.where, 0, utc(2025, 7, 1));
    ASSERT_TRUE(declination) << place.name;
    EXPECT_NEAR(*declination, place.declination, 1.0) << place.name;
  }
  // The secular variation is applied: Beijing drifts west by a few tenths of
  // a degree over the model's life, not by whole degrees.
  const double early = *magneticDeclination(places[1].where, 0, utc(2025, 1, 1));
  const double late = *magneticDeclination(places[1].where, 0, utc(2029, 6, 1));
  EXPECT_LT(late, early - 0.05);
  EXPECT_GT(late, early - 1.0);
}

TEST(MagneticModel, NoDeclinationAtThePolesOrForInvalidInput) {
  const base::Date when = utc(2026, 3, 1);
  EXPECT_FALSE(magneticDeclination({90, 0}, 0, when));
  EXPECT_FALSE(magneticDeclination({-90, 45}, 0, when));
  EXPECT_FALSE(magneticDeclination({91, 0}, 0, when));
  EXPECT_FALSE(magneticDeclination({0, 181}, 0, when));
  EXPECT_FALSE(magneticDeclination({NAN, 0}, 0, when));
  EXPECT_FALSE(magneticDeclination({30, 120}, NAN, when));
  EXPECT_TRUE(magneticDeclination({89.9, 0}, 0, when));
  EXPECT_TRUE(magneticDeclination({30, 120}, 8000, when));  // a mountain top
}

TEST(MagneticModel, DecimalYearCountsLeapDays) {
  EXPECT_DOUBLE_EQ(decimalYear(utc(2025, 1, 1)), 2025.0);
  EXPECT_NEAR(decimalYear(utc(2025, 7, 2) + std::chrono::hours(12)), 2025.5, 1e-9);
  EXPECT_NEAR(decimalYear(utc(2028, 7, 2)), 2028.5, 1e-9);  // leap year: 182 of 366 days
}

}  // namespace
}  // namespace platform::device

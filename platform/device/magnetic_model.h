#pragma once

// The magnetic declination (the angle from true north to magnetic north,
// east positive) of the World Magnetic Model 2025 at a place and date:
// a spherical-harmonic expansion to degree 12 with linear secular variation.
// Pure function; any thread.

#include <optional>

#include "platform/base/date.h"
#include "platform/device/location.h"

namespace platform::device {

// Degrees east of true north; nullopt at the geographic poles (where it has
// no meaning) and for coordinates that are not valid. `altitudeMetres` is
// above the WGS 84 ellipsoid (sea level is close enough).
std::optional<double> magneticDeclination(const Coordinate& where, double altitudeMetres, base::Date when);

// The date as a decimal year (2025.5 is about 2 July 2025), in UTC.
double decimalYear(base::Date when);

}  // namespace platform::device

#pragma once

// The constants of the map's spherical Web Mercator world. Every other value
// derives from the half circumference, which is a whole number of metres
// (20037508.0 rather than pi * radius), so the world's west edge sits a hair
// east of -180 degrees.

namespace courier::map {

inline constexpr double kDZEarthRadius = 6378137.0;                     // metres
inline constexpr double kDZHalfCircumference = 20037508.0;              // metres
inline constexpr double kDZWorldSize = 268435456.0;                     // map points per side, 2^28
inline constexpr double kDZInverseWorldSize = 1.0 / kDZWorldSize;       // zoom scale per content point
inline constexpr double kDZMetersPerMapPointAtEquator = 0.14929106831550598;  // 2 * half circumference / 2^28
inline constexpr double kDZDegreesPerRadian = 57.29577951308232;
inline constexpr double kDZRadiansPerDegree = 0.017453292519943295;
inline constexpr double kDZSphereAreaFactor = 255603946697905.53;       // 2 * pi * radius^2, square metres
inline constexpr double kDZPi = 3.141592653589793;

}  // namespace courier::map

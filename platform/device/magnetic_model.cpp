/*
 * Evaluates the geomagnetic main field from a spherical-harmonic model whose coefficients model()
 * parses once from an embedded JSON text. magneticDeclination converts the place from geodetic to
 * geocentric coordinates and builds the Legendre functions for its colatitude. It then sums the
 * north, east and down field components, moving each coefficient linearly by the years since the
 * model's epoch, and turns them into an angle. decimalYear supplies that elapsed time.
 */
#include "platform/device/magnetic_model.h"

#include <array>
#include <cmath>
#include <ctime>
#include <numbers>

#include "platform/base/json.h"

namespace platform::device {
namespace detail {
extern const char* const kMagneticModelCoefficients;
}  // namespace detail

namespace {

constexpr int kDegree = 12;
// Coefficients for every (n, m) with 0 <= m <= n <= 12 packed in a triangle: 13 * 14 / 2 = 91
// slots, slot 0 being the n = 0 term the sum skips.
constexpr int kTerms = (kDegree + 1) * (kDegree + 2) / 2;
constexpr double kReferenceRadiusKm = 6371.2;
// WGS 84.
constexpr double kSemiMajorKm = 6378.137;
constexpr double kFlattening = 1 / 298.257223563;
constexpr double kRadians = std::numbers::pi / 180;

// Row n starts after the n(n+1)/2 entries of rows 0 to n-1, so (2, 1) is slot 3 + 1 = 4.
int indexOf(int n, int m) { return n * (n + 1) / 2 + m; }

struct Model {
  double epoch = 0;
  std::array<double, kTerms> g{}, h{}, gRate{}, hRate{};
};

const Model& model() {
  // A function-local static is built once, even with callers on several threads.
  static const Model loaded = [] {
    Model m;
    auto json = base::parseJSON(std::string_view(detail::kMagneticModelCoefficients));
    if (!json) return m;  // the embedded file is checked by the tests: all zeros would give no declination
    const base::Value& root = *json;
    m.epoch = root["epoch"].doubleValue();
    const std::pair<const char*, std::array<double, kTerms>*> arrays[] = {
        {"main_field_coeff_g", &m.g},
        {"main_field_coeff_h", &m.h},
        {"secular_var_coeff_g", &m.gRate},
        {"secular_var_coeff_h", &m.hRate}};
    for (const auto& [key, into] : arrays) {
      const base::Value& values = root[key];
      // A missing or short array leaves the remaining coefficients at zero, and entries past
      // kTerms are ignored.
      for (int i = 0; i < kTerms && i < static_cast<int>(values.count()); ++i) (*into)[i] = values[i].doubleValue();
    }
    return m;
  }();
  return loaded;
}

// Schmidt semi-normalised associated Legendre functions P(n, m) of cos(theta)
// and their derivatives in theta, by the usual recursions in degree.
struct Legendre {
  std::array<double, kTerms> p{}, dp{};
  // theta is the colatitude; c and s are its cosine and sine.
  explicit Legendre(double theta) {
    const double c = std::cos(theta), s = std::sin(theta);
    p[0] = 1;
    dp[0] = 0;
    for (int n = 1; n <= kDegree; ++n) {
      // The diagonal from the one before it.
      const double k = n == 1 ? 1 : std::sqrt((2.0 * n - 1) / (2.0 * n));
      p[indexOf(n, n)] = k * s * p[indexOf(n - 1, n - 1)];
      dp[indexOf(n, n)] = k * (c * p[indexOf(n - 1, n - 1)] + s * dp[indexOf(n - 1, n - 1)]);
      for (int m = 0; m < n; ++m) {
        const double a = std::sqrt(static_cast<double>(n * n - m * m));
        // b is zero when m > n - 2, where no term two degrees back exists, and the recursion then
        // uses only P(n - 1, m).
        const double b = n >= 2 && m <= n - 2 ? std::sqrt(static_cast<double>((n - 1) * (n - 1) - m * m)) : 0;
        const double p1 = p[indexOf(n - 1, m)], dp1 = dp[indexOf(n - 1, m)];
        const double p2 = b ? p[indexOf(n - 2, m)] : 0, dp2 = b ? dp[indexOf(n - 2, m)] : 0;
        // For n = 2, m = 0: a = 2, b = 1, P(1, 0) = c and P(0, 0) = 1, giving (3c^2 - 1) / 2.
        p[indexOf(n, m)] = ((2.0 * n - 1) * c * p1 - b * p2) / a;
        dp[indexOf(n, m)] = ((2.0 * n - 1) * (c * dp1 - s * p1) - b * dp2) / a;
      }
    }
  }
};

}  // namespace

double decimalYear(base::Date when) {
  const double seconds = base::timeIntervalSince1970(when);
  // Flooring keeps the fractional part non-negative for instants before 1970, so the seconds split
  // cleanly into whole and fraction.
  const std::time_t whole = static_cast<std::time_t>(std::floor(seconds));
  std::tm utc{};
  gmtime_r(&whole, &utc);
  const int year = utc.tm_year + 1900;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // tm_yday counts from 0, so noon on 1 January is 43200 seconds into the year; in 2025 that gives
  // 2025 + 43200 / 31536000, about 2025.0014.
  const double intoYear = utc.tm_yday * 86400.0 + utc.tm_hour * 3600.0 + utc.tm_min * 60.0 + utc.tm_sec +
                          (seconds - static_cast<double>(whole));
  return year + intoYear / ((leap ? 366 : 365) * 86400.0);
}

std::optional<double> magneticDeclination(const Coordinate& where, double altitudeMetres, base::Date when) {
  if (!isValidCoordinate(where) || !std::isfinite(altitudeMetres)) return std::nullopt;
  const Model& m = model();
  const double years = decimalYear(when) - m.epoch;

  // Geodetic to geocentric spherical coordinates.
  const double latitude = where.latitude * kRadians;
  const double longitude = where.longitude * kRadians;
  const double heightKm = altitudeMetres / 1000;
  // e2 is the squared eccentricity, and curvature the prime-vertical radius; p and z place the
  // point, height included, in its meridian plane.
  const double e2 = kFlattening * (2 - kFlattening);
  const double sinLat = std::sin(latitude), cosLat = std::cos(latitude);
  const double curvature = kSemiMajorKm / std::sqrt(1 - e2 * sinLat * sinLat);
  const double p = (curvature + heightKm) * cosLat;
  const double z = (curvature * (1 - e2) + heightKm) * sinLat;
  const double r = std::hypot(p, z);
  const double geocentric = std::asin(z / r);
  const double cosGeocentric = std::cos(geocentric);
  // At the poles the geocentric cosine is zero and the east sum would be divided by it, so no
  // declination is given.
  if (cosGeocentric < 1e-9) return std::nullopt;

  const Legendre legendre(std::numbers::pi / 2 - geocentric);
  double north = 0, east = 0, down = 0;
  double ratio = kReferenceRadiusKm / r;
  double ratioPower = ratio * ratio;  // (a/r)^(n+2) for n = 0
  for (int n = 1; n <= kDegree; ++n) {
    // Raised once per degree, so it is (a/r)^(n+2) while degree n is summed.
    ratioPower *= ratio;
    for (int mOrder = 0; mOrder <= n; ++mOrder) {
      const int i = indexOf(n, mOrder);
      const double g = m.g[i] + years * m.gRate[i];
      const double h = m.h[i] + years * m.hRate[i];
      const double cosM = std::cos(mOrder * longitude), sinM = std::sin(mOrder * longitude);
      const double along = g * cosM + h * sinM;
      // Northward is against colatitude: d/d(latitude) = -d/d(theta).
      north += ratioPower * along * legendre.dp[i];
      east += ratioPower * mOrder * (g * sinM - h * cosM) * legendre.p[i];
      down -= ratioPower * (n + 1) * along * legendre.p[i];
    }
  }
  // The east component carries 1/sin(colatitude), which is the cosine of the geocentric latitude.
  east /= cosGeocentric;
  // Back from the geocentric to the geodetic frame: only north turns.
  const double tilt = geocentric - latitude;
  const double geodeticNorth = north * std::cos(tilt) - down * std::sin(tilt);
  // atan2 of east over north gives the horizontal field's angle from true north, positive
  // eastward, between -180 and 180 degrees.
  const double declination = std::atan2(east, geodeticNorth) / kRadians;
  if (!std::isfinite(declination)) return std::nullopt;
  return declination;
}

}  // namespace platform::device

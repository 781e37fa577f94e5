#include "platform/device/iio_sensors.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/device/sysfs_attribute.h"

namespace platform::device {
namespace {

bool exists(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

// "a, b, c; d, e, f; g, h, i": rows of the matrix that turns the sensor's
// axes into the device's.
bool parseMountMatrix(const std::string& text, double (&matrix)[9]) {
  double values[9];
  const char* p = text.c_str();
  for (int i = 0; i < 9; ++i) {
    while (*p == ' ' || *p == ',' || *p == ';' || *p == '\t') ++p;
    char* end = nullptr;
    values[i] = std::strtod(p, &end);
    if (end == p || !std::isfinite(values[i])) return false;
    p = end;
  }
  std::copy(std::begin(values), std::end(values), std::begin(matrix));
  return true;
}

double length(const IioVector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

bool isFiniteVector(const IioVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

IioVector cross(const IioVector& a, const IioVector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double degreesFrom(double y, double x) {
  const double degrees = std::atan2(y, x) * 180 / M_PI;
  return degrees < 0 ? degrees + 360 : degrees;
}

std::optional<double> iioHeadingOf(const IioVector& field, const std::optional<IioVector>& acceleration) {
  constexpr double kTiny = 1e-9;
  if (!isFiniteVector(field) || (acceleration && !isFiniteVector(*acceleration))) return std::nullopt;
  if (acceleration && length(*acceleration) > kTiny) {
    // East is across the field and the vertical, north across the vertical
    // and east; the top of the device (its y axis) is read against both.
    const IioVector& up = *acceleration;
    const IioVector east = cross(field, up);
    const double eastLength = length(east);
    // A field along the vertical gives no direction (nor does no field).
    if (eastLength <= 1e-6 * length(field) * length(up) || eastLength <= kTiny) return std::nullopt;
    const IioVector north = cross(up, east);
    const double northLength = length(north);
    const double e = east.y / eastLength;
    const double n = north.y / northLength;
    // The top pointing straight up or down faces no compass direction.
    if (std::hypot(e, n) < 0.05) return std::nullopt;
    return degreesFrom(e, n);
  }
  // Without an accelerometer the device is taken to lie flat, face up.
  if (std::hypot(field.x, field.y) <= kTiny) return std::nullopt;
  return degreesFrom(-field.x, field.y);
}

}  // namespace

std::string iioDevicesRoot() {
  const char* root = std::getenv("COURIER_IIO_ROOT");
  return root && *root ? root : "/sys/bus/iio/devices";
}

std::optional<IioSensors> IioSensors::find(const std::string& root) {
  const std::vector<std::string> devices = sysfsEntries(root, "iio:device");
  IioSensors sensors;
  auto take = [](Sensor& sensor, const std::string& directory, const char* kind) {
    sensor.directory = directory;
    sensor.kind = kind;
    const std::string prefix = directory + "/in_" + kind + "_";
    for (const std::string& path : {prefix + "mount_matrix", directory + "/mount_matrix"}) {
      if (auto text = readSysfsAttribute(path); text && parseMountMatrix(*text, sensor.matrix)) break;
    }
  };
  for (const auto& directory : devices) {
    if (sensors.magnetometer_.directory.empty() && exists(directory + "/in_magn_x_raw") &&
        exists(directory + "/in_magn_y_raw")) {
      take(sensors.magnetometer_, directory, "magn");
    }
    if (sensors.accelerometer_.directory.empty() && exists(directory + "/in_accel_x_raw") &&
        exists(directory + "/in_accel_y_raw") && exists(directory + "/in_accel_z_raw")) {
      take(sensors.accelerometer_, directory, "accel");
    }
  }
  if (sensors.magnetometer_.directory.empty()) return std::nullopt;
  return sensors;
}

std::optional<IioVector> IioSensors::read(const Sensor& sensor, bool needsZ) {
  if (sensor.directory.empty()) return std::nullopt;
  const std::string prefix = sensor.directory + "/in_" + sensor.kind + "_";
  double axes[3] = {0, 0, 0};
  const char* names[3] = {"x", "y", "z"};
  for (int i = 0; i < 3; ++i) {
    const std::string channel = prefix + names[i];
    auto raw = readSysfsNumber(channel + "_raw");
    if (!raw) {
      if (i == 2 && !needsZ) continue;
      return std::nullopt;
    }
    // A channel's own scale and offset, else the sensor's shared ones.
    auto scale = readSysfsNumber(channel + "_scale");
    if (!scale) scale = readSysfsNumber(prefix + "scale");
    auto offset = readSysfsNumber(channel + "_offset");
    if (!offset) offset = readSysfsNumber(prefix + "offset");
    axes[i] = (*raw + offset.value_or(0)) * scale.value_or(1);
  }
  const double* m = sensor.matrix;
  const IioVector turned{m[0] * axes[0] + m[1] * axes[1] + m[2] * axes[2],
                         m[3] * axes[0] + m[4] * axes[1] + m[5] * axes[2],
                         m[6] * axes[0] + m[7] * axes[1] + m[8] * axes[2]};
  // Each number read is finite, but a driver's raw value times its scale
  // (or through the matrix) can still overflow.
  if (!isFiniteVector(turned)) return std::nullopt;
  return turned;
}

std::optional<IioVector> IioSensors::magneticField() const { return read(magnetometer_, false); }

std::optional<IioVector> IioSensors::acceleration() const { return read(accelerometer_, true); }

std::optional<double> magneticHeadingOf(const IioVector& field, const std::optional<IioVector>& acceleration) {
  const auto heading = iioHeadingOf(field, acceleration);
  // Squares of huge but finite readings overflow too.
  if (!heading || !std::isfinite(*heading)) return std::nullopt;
  return heading;
}

}  // namespace platform::device

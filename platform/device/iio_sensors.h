#pragma once

// The magnetometer and accelerometer of the Industrial I/O subsystem as the
// kernel shows them in sysfs (/sys/bus/iio/devices/iio:deviceN), read
// directly: no daemon and no bus policy stands between them and any user.
// Each channel's value is (raw + offset) x scale, turned into the device's
// axes by the sensor's mount matrix where the driver gives one: x to the
// right of the screen, y toward its top, z out of its face.
//
// Thread affinity: an IioSensors is used by one thread at a time (the
// compass's polling thread); finding the sensors may run on any thread.

#include <optional>
#include <string>

namespace platform::device {

struct IioVector {
  double x = 0;
  double y = 0;
  double z = 0;
};

// The sysfs tree searched for sensors: COURIER_IIO_ROOT when set, else
// /sys/bus/iio/devices.
std::string iioDevicesRoot();

class IioSensors {
 public:
  // The first iio:device* under `root` with in_magn_x_raw and in_magn_y_raw,
  // and the first with the three in_accel_*_raw; nullopt without a
  // magnetometer.
  static std::optional<IioSensors> find(const std::string& root);

  // The magnetic field in the device's axes; nullopt when a channel cannot
  // be read now. A magnetometer without z reads 0 there.
  std::optional<IioVector> magneticField() const;
  // The acceleration the device feels (+z lying face up); nullopt without an
  // accelerometer or when it cannot be read now.
  std::optional<IioVector> acceleration() const;

 private:
  struct Sensor {
    std::string directory;  // empty: none
    std::string kind;       // "magn" or "accel"
    double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  };
  static std::optional<IioVector> read(const Sensor& sensor, bool needsZ);

  Sensor magnetometer_;
  Sensor accelerometer_;
};

// Degrees clockwise from magnetic north that the top of the device faces,
// given the field and, where known, the acceleration (which levels a tilted
// device); nullopt when the field gives no direction (zero, or along the
// vertical).
std::optional<double> magneticHeadingOf(const IioVector& field, const std::optional<IioVector>& acceleration);

}  // namespace platform::device

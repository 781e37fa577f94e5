// Compass headings read from IIO sensors in sysfs, here a fake tree of the
// same files: scale and offset applied, the mount matrix honoured, a tilted
// device levelled by its accelerometer, and the magnetometer preferred to
// the sensor proxy.

#include <gtest/gtest.h>

#include <cstdio>
#include <cmath>
#include <functional>
#include <map>
#include <string>

#include "platform/device/iio_sensors.h"
#include "platform/device/location_manager.h"
#include "platform/device/location_sources.h"
#include "platform/threads/run_loop.h"
#include "tests/platform/device/sysfs_tree.h"
#include "tests/support/temp_dir.h"

namespace platform::device {
namespace {

using Files = testing::SysfsFiles;
using testing::writeSysfsTree;

struct IioHeadingRecorder : LocationManagerDelegate {
  std::vector<Heading> headings;
  void locationManagerDidUpdateHeading(LocationManager&, const Heading& h) override { headings.push_back(h); }
};

class IioCompassTest : public ::testing::Test {
 protected:
  void TearDown() override { setLocationSourceFactory({}); }
  // A manager whose only source is the IIO compass under `root`.
  std::shared_ptr<LocationManager> compassManager(const std::string& root) {
    setLocationSourceFactory([root] {
      std::unique_ptr<LocationSource> noPositions;
      return withIioCompass(noPositions, root);
    });
    auto manager = LocationManager::create();
    manager->setDelegate(&recorder_);
    manager->setHeadingFilter(kHeadingFilterNone);
    return manager;
  }
  // Waits until the last heading is `degrees`.
  bool headingArrives(double degrees) {
    auto there = [&] {
      return !recorder_.headings.empty() &&
             std::fabs(std::remainder(recorder_.headings.back().magneticHeading - degrees, 360.0)) < 1e-6;
    };
    threads::RunLoop::main().runUntil(there, 30);
    return there();
  }

  courier::testing::TempDir root_{"iio"};
  IioHeadingRecorder recorder_;
};

// The device lies flat unless an accelerometer says otherwise; each case is
// the sensors' files and the heading the top of the device faces.
TEST_F(IioCompassTest, HeadingsFromTheMagnetometersChannels) {
  const std::string magn = "iio:device1/";
  const std::string accel = "iio:device0/";
  // Top to the east, raised 30 degrees, in a field pointing north and down:
  // the flat reading would say 135.
  const double s = std::sin(M_PI / 6), c = std::cos(M_PI / 6);
  const struct Case {
    const char* what;
    Files files;
    double heading;
  } cases[] = {
      {"shared scale and offset: (raw + offset) x scale",
       {{magn + "in_magn_x_raw", "100\n"}, {magn + "in_magn_y_raw", "300\n"}, {magn + "in_magn_z_raw", "0\n"},
        {magn + "in_magn_offset", "-100\n"}, {magn + "in_magn_scale", "0.5\n"}},
       0},
      {"a channel's own scale before the shared one; no z channel",
       {{magn + "in_magn_x_raw", "40\n"}, {magn + "in_magn_y_raw", "0\n"}, {magn + "in_magn_x_scale", "0.25\n"},
        {magn + "in_magn_scale", "-7\n"}},
       270},
      {"the mount matrix turns the sensor's axes into the device's",
       {{magn + "in_magn_x_raw", "-100\n"}, {magn + "in_magn_y_raw", "0\n"}, {magn + "in_magn_z_raw", "0\n"},
        {magn + "in_magn_mount_matrix", "0, 1, 0; -1, 0, 0; 0, 0, 1\n"}},
       0},
      {"a tilted device levelled by its accelerometer",
       {{magn + "in_magn_x_raw", "-20\n"},
        {magn + "in_magn_y_raw", std::to_string(-40 * s) + "\n"},
        {magn + "in_magn_z_raw", std::to_string(-40 * c) + "\n"},
        {accel + "in_accel_x_raw", "0\n"},
        {accel + "in_accel_y_raw", std::to_string(1000 * s) + "\n"},
        {accel + "in_accel_z_raw", std::to_string(1000 * c) + "\n"},
        {accel + "in_accel_scale", "0.00981\n"}},
       90},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    courier::testing::TempDir tree("iio");
    writeSysfsTree(tree, test.files);
    recorder_.headings.clear();
    auto manager = compassManager(tree.path());
    ASSERT_TRUE(manager->headingAvailable());
    manager->startUpdatingHeading();
    EXPECT_TRUE(headingArrives(test.heading))
        << (recorder_.headings.empty() ? "none" : std::to_string(recorder_.headings.back().magneticHeading));
    if (!recorder_.headings.empty()) {
      EXPECT_LT(recorder_.headings.back().trueHeading, 0) << "no position: true north unknown";
      EXPECT_GT(recorder_.headings.back().headingAccuracy, 0) << "a heading the map takes";
    }
    manager->stopUpdatingHeading();
  }
}

TEST_F(IioCompassTest, TurningTheDeviceIsFollowedAndStoppingStopsTheReadings) {
  const std::string magn = "iio:device0/";
  writeSysfsTree(root_, {{magn + "in_magn_x_raw", "0\n"}, {magn + "in_magn_y_raw", "50\n"}});
  auto manager = compassManager(root_.path());
  manager->startUpdatingHeading();
  ASSERT_TRUE(headingArrives(0));
  writeSysfsTree(root_, {{magn + "in_magn_x_raw", "-50\n"}, {magn + "in_magn_y_raw", "0\n"}});
  ASSERT_TRUE(headingArrives(90));
  manager->stopUpdatingHeading();
  const size_t before = recorder_.headings.size();
  writeSysfsTree(root_, {{magn + "in_magn_x_raw", "50\n"}});
  threads::RunLoop::main().runUntil([] { return false; }, 0.3);
  EXPECT_EQ(recorder_.headings.size(), before);
}

// Each number in sysfs is finite, but what is made of them need not be: a
// reading that overflows is no reading, and no heading is made of one (a
// NaN heading kept as the last would hide every later one).
TEST_F(IioCompassTest, NonFiniteReadingsGiveNoFieldAndNoHeading) {
  const std::string magn = "iio:device0/";
  const struct {
    const char* what;
    Files files;
  } overflowing[] = {
      {"raw times scale", {{magn + "in_magn_x_raw", "1e308\n"}, {magn + "in_magn_y_raw", "1\n"},
                           {magn + "in_magn_scale", "10\n"}}},
      {"raw plus offset", {{magn + "in_magn_x_raw", "1.7e308\n"}, {magn + "in_magn_y_raw", "1\n"},
                           {magn + "in_magn_x_offset", "1.7e308\n"}}},
      {"through the mount matrix", {{magn + "in_magn_x_raw", "1e300\n"}, {magn + "in_magn_y_raw", "1e300\n"},
                                    {magn + "in_magn_mount_matrix", "1e10, 1e10, 0; 0, 1, 0; 0, 0, 1\n"}}},
  };
  for (const auto& test : overflowing) {
    SCOPED_TRACE(test.what);
    courier::testing::TempDir tree("iio");
    writeSysfsTree(tree, test.files);
    auto sensors = IioSensors::find(tree.path());
    ASSERT_TRUE(sensors);
    EXPECT_FALSE(sensors->magneticField());
  }
  const double nan = std::nan(""), inf = INFINITY;
  const struct {
    const char* what;
    IioVector field;
    std::optional<IioVector> acceleration;
  } unusable[] = {
      {"NaN field, lying flat", {nan, 1, 0}, std::nullopt},
      {"infinite field, lying flat", {inf, 1, 0}, std::nullopt},
      {"NaN field, levelled", {1, nan, 0}, IioVector{0, 0, 9.8}},
      {"infinite acceleration", {1, 1, 0}, IioVector{0, inf, 9.8}},
      {"NaN acceleration", {1, 1, 0}, IioVector{nan, 0, 9.8}},
      {"finite field whose squares overflow", {1e200, 1e200, 1e200}, IioVector{0, 1, 9.8}},
  };
  for (const auto& test : unusable) {
    SCOPED_TRACE(test.what);
    EXPECT_FALSE(magneticHeadingOf(test.field, test.acceleration));
  }
}

TEST_F(IioCompassTest, NoMagnetometerNoIioCompass) {
  writeSysfsTree(root_, {{"iio:device0/in_accel_x_raw", "0\n"}, {"iio:device0/in_accel_y_raw", "0\n"},
                    {"iio:device0/in_accel_z_raw", "1\n"}, {"iio:device0/in_magn_x_raw", "1\n"}});
  auto manager = compassManager(root_.path());
  EXPECT_FALSE(manager->headingAvailable());
  EXPECT_FALSE(IioSensors::find(root_.path() + "/absent"));
}

}  // namespace
}  // namespace platform::device

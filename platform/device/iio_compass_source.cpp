// Compass headings read straight from an IIO magnetometer in sysfs, levelled
// by the accelerometer where there is one. Sysfs has no change events for
// these channels, so a thread of the source polls them while headings are
// wanted and reports each new direction.

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/device/iio_sensors.h"
#include "platform/device/location_sources.h"
#include "platform/device/positions_with_heading.h"
#include "platform/threads/thread.h"

namespace platform::device {
namespace {

// A phone's compass reports some ten times a second.
constexpr auto kPollPeriod = std::chrono::milliseconds(100);
// Turns smaller than this are the sensor's noise, not the device turning.
constexpr double kReportedTurn = 0.5;

class IioCompassSource final : public PositionsWithHeading {
 public:
  IioCompassSource(std::unique_ptr<LocationSource> positions, IioSensors sensors)
      : PositionsWithHeading(std::move(positions)), sensors_(std::move(sensors)) {}
  ~IioCompassSource() override { stopHeading(); }

  void startHeading() override {
    if (poller_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stopping_ = false;
    }
    poller_ = std::thread([this, deliver = sink().heading] { poll(deliver); });
  }
  void stopHeading() override {
    if (!poller_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    poller_.join();
  }

 private:
  // The polling thread: owns sensors_ while it runs.
  void poll(const std::function<void(const Heading&)>& deliver) {
    threads::Thread::setCurrentName("IIO compass");
    double last = -1;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      lock.unlock();
      if (auto field = sensors_.magneticField()) {
        auto degrees = magneticHeadingOf(*field, sensors_.acceleration());
        if (degrees && (last < 0 || turnBetween(*degrees, last) >= kReportedTurn)) {
          last = *degrees;
          Heading heading;
          heading.magneticHeading = *degrees;
          heading.trueHeading = -1;  // the location manager corrects it once there is a position
          heading.headingAccuracy = kCompassHeadingAccuracy;
          heading.timestamp = base::now();
          if (deliver) deliver(heading);
        }
      }
      lock.lock();
      wake_.wait_for(lock, kPollPeriod, [this] { return stopping_; });
    }
  }

  IioSensors sensors_;
  std::thread poller_;  // main thread
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
};

}  // namespace

std::unique_ptr<LocationSource> withIioCompass(std::unique_ptr<LocationSource>& positions, const std::string& root) {
  auto sensors = IioSensors::find(root);
  if (!sensors) return nullptr;
  return std::make_unique<IioCompassSource>(std::move(positions), std::move(*sensors));
}

}  // namespace platform::device

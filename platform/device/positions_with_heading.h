#pragma once

// The base of the compass sources: positions come from the source the
// compass joins (none: positions denied), headings from the compass the
// subclass reads. Same thread affinity as LocationSource.

#include <memory>

#include "platform/device/location_source.h"

namespace platform::device {

// Neither sysfs nor the sensor proxy reports an accuracy; a phone's
// magnetometer holds to about this many degrees once settled.
inline constexpr double kCompassHeadingAccuracy = 10;

class PositionsWithHeading : public LocationSource {
 public:
  explicit PositionsWithHeading(std::unique_ptr<LocationSource> positions) : positions_(std::move(positions)) {}

  AuthorizationStatus authorizationStatus() const override {
    return positions_ ? positions_->authorizationStatus() : AuthorizationStatus::Denied;
  }
  void requestAuthorization(bool always) override {
    if (positions_) positions_->requestAuthorization(always);
  }
  bool providesHeading() const override { return true; }
  void setDesiredAccuracy(double metres) override {
    if (positions_) positions_->setDesiredAccuracy(metres);
  }
  void setDistanceFilter(double metres) override {
    if (positions_) positions_->setDistanceFilter(metres);
  }
  void startLocation() override {
    if (!positions_) return;
    positions_->setSink(sink());
    positions_->startLocation();
  }
  void stopLocation() override {
    if (positions_) positions_->stopLocation();
  }

 private:
  std::unique_ptr<LocationSource> positions_;
};

}  // namespace platform::device

#pragma once

// Where a location manager's positions come from. One source per manager,
// made by the process-wide factory when the manager is made:
//   - the factory a test or the application installed;
//   - else, when COURIER_LOCATION_FILE names an NMEA or GPX file, a player of
//     that file at its recorded pace;
//   - else GeoClue2 on the system bus, when it is there, with compass
//     headings from iio-sensor-proxy where the machine has a magnetometer;
//   - else, with such a compass, headings only (positions denied);
//   - else none: the manager reports "denied" and never makes a position up.
//
// Thread affinity: sources are made, started and stopped on the main
// thread; they may call their sink from any thread (the manager moves every
// report to the main thread).

#include <functional>
#include <memory>

#include "platform/base/error.h"
#include "platform/device/location.h"

namespace platform::device {

class LocationSource {
 public:
  struct Sink {
    std::function<void(const Location&)> location;
    std::function<void(const Heading&)> heading;
    std::function<void(const base::Error&)> failure;
    std::function<void(AuthorizationStatus)> authorizationChanged;
  };

  virtual ~LocationSource() = default;

  // Set once, before any start.
  void setSink(Sink sink) { sink_ = std::move(sink); }

  virtual AuthorizationStatus authorizationStatus() const { return AuthorizationStatus::AuthorizedWhenInUse; }
  // Asks the user (or the system's policy); the answer comes through
  // authorizationChanged when it changes.
  virtual void requestAuthorization(bool always) { (void)always; }
  virtual bool providesHeading() const { return false; }

  // Accuracy in metres (the kLocationAccuracy constants) and the distance
  // the source may wait for before a new fix; hints only.
  virtual void setDesiredAccuracy(double metres) { (void)metres; }
  virtual void setDistanceFilter(double metres) { (void)metres; }

  virtual void startLocation() = 0;
  virtual void stopLocation() = 0;
  virtual void startHeading() {}
  virtual void stopHeading() {}

 protected:
  const Sink& sink() const { return sink_; }

 private:
  Sink sink_;
};

using LocationSourceFactory = std::function<std::unique_ptr<LocationSource>()>;

// Replaces the process-wide choice; an empty factory restores the default
// one described above. Any thread.
void setLocationSourceFactory(LocationSourceFactory factory);

// A new source by the current choice; nullptr when there is none. Main
// thread.
std::unique_ptr<LocationSource> makeLocationSource();

}  // namespace platform::device

#pragma once

// The location sources this platform has: a player of recorded tracks, a
// GeoClue2 client, and a scripted source for tests. See location_source.h
// for how one is chosen.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/device/location_source.h"
#include "platform/device/location_track.h"

namespace platform::device {

class ScriptedLocationSource;

// Plays a track at its recorded pace on the platform clock (a test clock
// steps it), from the moment updates start; positions and headings carry the
// time they are played at. Problems found in the file are reported through
// the failure callback when playing starts; the playable records still
// play. Main thread (timers on the main run loop).
std::unique_ptr<LocationSource> makeTrackPlayer(Track track);

// GeoClue2 over D-Bus (GIO), on the system bus, or on the session bus when
// COURIER_GEOCLUE_BUS is "session". nullptr when no GeoClue answers there.
// It gives headings (true, from the direction of travel) once a position of
// it has carried one.
std::unique_ptr<LocationSource> makeGeoClueSource();

// Adds compass headings to `positions`, which may be null (positions then
// denied), unless `positions` gives headings of its own: from an IIO
// magnetometer in sysfs (iioDevicesRoot()) where the machine has one, else
// from iio-sensor-proxy (net.hadess.SensorProxy, on the system bus, or the
// session bus when COURIER_SENSOR_BUS is "session") where it has a compass
// and its policy lets this user read it; else `positions` as it is.
// Compass headings are magnetic (true north -1: the location manager
// corrects them once there is a position).
std::unique_ptr<LocationSource> withCompassHeading(std::unique_ptr<LocationSource> positions);

// Headings from the IIO magnetometer (and accelerometer) under `root`,
// polled on a thread of the source while headings are wanted, joined to
// `positions` (taken only when the result is not null); nullptr when there
// is no magnetometer there.
std::unique_ptr<LocationSource> withIioCompass(std::unique_ptr<LocationSource>& positions, const std::string& root);

// What a test scripts: the authorisation answer, heading availability, and
// the positions, headings and failures it pushes. Shared by the test and the
// sources its factory makes. Any thread.
class LocationScript : public std::enable_shared_from_this<LocationScript> {
 public:
  static std::shared_ptr<LocationScript> create();

  // The status before and after the user is asked.
  void setAuthorization(AuthorizationStatus now, AuthorizationStatus afterRequest);
  void setHeadingAvailable(bool available);

  // Delivered to every source of this script that is started.
  void push(const Location& location);
  void pushHeading(const Heading& heading);
  void fail(const base::Error& error);

  // What the manager asked of the last source made.
  bool locationRunning() const;
  bool headingRunning() const;
  double desiredAccuracy() const;
  int authorizationRequests() const;

  // A factory for setLocationSourceFactory().
  LocationSourceFactory factory();

 private:
  friend class ScriptedLocationSource;
  LocationScript() = default;
  // The callbacks of the started sources, copied under the lock so they run
  // without it.
  template <class Callback>
  std::vector<Callback> targets(Callback LocationSource::Sink::*member, bool needsLocation, bool needsHeading) const;
  mutable std::mutex mutex_;
  AuthorizationStatus status_ = AuthorizationStatus::AuthorizedWhenInUse;
  AuthorizationStatus afterRequest_ = AuthorizationStatus::AuthorizedWhenInUse;
  bool headingAvailable_ = true;
  bool locationRunning_ = false;
  bool headingRunning_ = false;
  double desiredAccuracy_ = 0;
  int requests_ = 0;
  std::vector<ScriptedLocationSource*> sources_;
};

}  // namespace platform::device

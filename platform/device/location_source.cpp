/*
 * Keeps the process-wide source factory behind a mutex and builds sources from it. Without one, it
 * falls back to a recorded track named by the environment, or to GeoClue with compass headings.
 */
#include "platform/device/location_source.h"

#include <cstdlib>
#include <mutex>

#include "platform/base/log.h"
#include "platform/device/location_sources.h"

namespace platform::device {
namespace {

std::mutex factoryMutex;
LocationSourceFactory installedFactory;

std::unique_ptr<LocationSource> defaultSource() {
  if (const char* file = std::getenv("COURIER_LOCATION_FILE"); file && *file) {
    auto track = readTrackFile(file);
    if (track) return makeTrackPlayer(std::move(track.value()));
    base::log("Location: the recorded track cannot be played: %s", track.error().description().c_str());
    return nullptr;  // asked for a recording: do not wander off to another source
  }
  // makeGeoClueSource may return null; withCompassHeading takes that and may still give headings.
  return withCompassHeading(makeGeoClueSource());
}

}  // namespace

void setLocationSourceFactory(LocationSourceFactory factory) {
  std::lock_guard lock(factoryMutex);
  installedFactory = std::move(factory);
}

std::unique_ptr<LocationSource> makeLocationSource() {
  LocationSourceFactory factory;
  {
    std::lock_guard lock(factoryMutex);
    // Copied under the lock so the factory itself runs without the lock held.
    factory = installedFactory;
  }
  return factory ? factory() : defaultSource();
}

}  // namespace platform::device

#include "reader/bc_device_orientation.h"

#include <utility>

namespace courier::reader {

namespace {
std::function<BCDeviceOrientation()>& provider() {
  static std::function<BCDeviceOrientation()> installed;
  return installed;
}
int generatingCount = 0;
}  // namespace

BCDeviceOrientation bcCurrentDeviceOrientation() { return provider() ? provider()() : 1; }

std::function<BCDeviceOrientation()> bcSetDeviceOrientationProvider(std::function<BCDeviceOrientation()> p) {
  return std::exchange(provider(), std::move(p));
}

void bcBeginGeneratingDeviceOrientationNotifications() { ++generatingCount; }

void bcEndGeneratingDeviceOrientationNotifications() {
  if (generatingCount > 0) --generatingCount;
}

}  // namespace courier::reader

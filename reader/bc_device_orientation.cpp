/*
 * Resolves the device orientation through an optionally installed provider, falling back to the
 * platform device, and forwards the notification calls to that device.
 */
#include "reader/bc_device_orientation.h"

#include <utility>

#include "platform/device/device.h"

namespace courier::reader {

namespace {
std::function<BCDeviceOrientation()>& provider() {
  static std::function<BCDeviceOrientation()> installed;
  return installed;
}
}  // namespace

BCDeviceOrientation bcCurrentDeviceOrientation() {
  if (provider()) return provider()();
  // The platform's orientation value is cast straight to the int orientation, unchanged.
  return static_cast<BCDeviceOrientation>(platform::device::Device::current().orientation());
}

std::function<BCDeviceOrientation()> bcSetDeviceOrientationProvider(std::function<BCDeviceOrientation()> p) {
  // exchange hands back the previous provider, so a caller can restore it afterwards.
  return std::exchange(provider(), std::move(p));
}

void bcBeginGeneratingDeviceOrientationNotifications() {
  platform::device::Device::current().beginGeneratingOrientationNotifications();
}

void bcEndGeneratingDeviceOrientationNotifications() {
  platform::device::Device::current().endGeneratingOrientationNotifications();
}

}  // namespace courier::reader

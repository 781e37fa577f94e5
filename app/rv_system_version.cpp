/*
 * Reads the current device's system version as a number on each call.
 */
#include "app/rv_system_version.h"

#include "platform/device/device.h"

namespace courier::app {

double rvSystemVersion() { return platform::device::Device::current().systemVersionNumber(); }

}  // namespace courier::app

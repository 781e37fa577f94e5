// The device orientation the reader view reads for its result pictures:
// the platform device's, unless a provider (tests) stands in. Main thread.
#pragma once

#include <functional>

namespace courier::reader {

// Device orientations: 0 unknown, 1 portrait, 2 portrait upside down,
// 3 landscape left, 4 landscape right, 5 face up, 6 face down.
using BCDeviceOrientation = int;
// Interface orientations: 1 portrait, 2 upside down, 3 landscape left,
// 4 landscape right.
using BCInterfaceOrientation = int;

BCDeviceOrientation bcCurrentDeviceOrientation();
// An empty provider restores the default. Returns the previous one.
std::function<BCDeviceOrientation()> bcSetDeviceOrientationProvider(std::function<BCDeviceOrientation()> provider);
// Orientation change notifications are wanted (counted: begin/end pairs).
void bcBeginGeneratingDeviceOrientationNotifications();
void bcEndGeneratingDeviceOrientationNotifications();

}  // namespace courier::reader

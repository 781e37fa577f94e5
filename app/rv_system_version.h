// The system version the screens compare with "7.0" (status strip, separator
// insets). One place, so it follows the platform's emulated version.
#pragma once

namespace courier::app {

// The system version read as a number (8.0 until the platform reports one).
double rvSystemVersion();

}  // namespace courier::app

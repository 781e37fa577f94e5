// The system version the screens compare with "7.0" (status strip, separator
// insets): the platform's emulated version. Main thread only.
#pragma once

namespace courier::app {

// The emulated system version read as a number ("9.3" -> 9.3).
double rvSystemVersion();

}  // namespace courier::app

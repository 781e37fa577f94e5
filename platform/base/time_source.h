#pragma once

#include <functional>

namespace platform::base {

// Where "now" comes from for Date::now() and everything built on it.
//
// platform_base cannot link platform_threads, so the test clock of
// platform/threads/clock.h installs itself here: it calls setNowProvider()
// with a function answering its own time, and setNowProvider({}) when it is
// uninstalled. Without a provider the system's real-time clock answers.

// Seconds since 1970-01-01 00:00:00 UTC. Any thread.
double currentTimeSince1970();

// Installs (or with an empty function removes) the source of
// currentTimeSince1970(). Returns the previous provider. Any thread; the
// provider itself must be callable from any thread.
using NowProvider = std::function<double()>;
NowProvider setNowProvider(NowProvider provider);

}  // namespace platform::base

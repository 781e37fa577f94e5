#pragma once

// One process-wide thread running a GLib main loop with a context of its own
// (its thread-default context), for D-Bus clients (GeoClue) whose signals
// must be dispatched somewhere the platform's run loops do not reach: GDBus
// subscriptions made from work run here dispatch here too. Started on first
// use, lives for the process.

#include <functional>

namespace platform::device {

// Runs `work` on the worker thread (soon, in order). Any thread.
void runOnGlibWorker(std::function<void()> work);

}  // namespace platform::device

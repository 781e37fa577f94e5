#pragma once

// One process-wide thread running a GLib main loop with a context of its own,
// for D-Bus clients (GeoClue) whose signals must be dispatched somewhere the
// platform's run loops do not reach. Started on first use, lives for the
// process.

#include <functional>

#include <glib.h>

namespace platform::device {

// The worker's context: GDBus subscriptions made on the worker dispatch here.
GMainContext* glibWorkerContext();

// Runs `work` on the worker thread (soon, in order). Any thread.
void runOnGlibWorker(std::function<void()> work);

}  // namespace platform::device

#pragma once

// The plumbing of the D-Bus service stand-ins: a private bus that the
// process takes for its session or system bus while the object lives (the
// address variable put back when it goes), and a thread of its own, with its
// own GLib context, that connects to it and serves what the stand-in
// exported.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/private_bus.h"

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace courier::testing {

class BusServiceThread {
 public:
  enum class Role { kSessionBus, kSystemBus };

  // Starts the bus and the thread, which connects and runs `setUp` (export
  // objects, own names; false when that fails) before it serves. nullptr,
  // with `why`, when the bus or the set-up does not come up. Objects
  // registered in `setUp` stay served until the object goes.
  static std::unique_ptr<BusServiceThread> start(Role role, std::function<bool(GDBusConnection*)> setUp,
                                                 std::string* why);
  ~BusServiceThread();
  BusServiceThread(const BusServiceThread&) = delete;
  BusServiceThread& operator=(const BusServiceThread&) = delete;

  const std::string& address() const { return bus_->address(); }

 private:
  BusServiceThread() = default;
  const char* variable_ = nullptr;
  std::unique_ptr<PrivateBus> bus_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  std::optional<std::string> savedAddress_;
};

// Asks the bus for `name`, to own it alone; true when granted.
bool ownBusName(GDBusConnection* connection, const char* name);

}  // namespace courier::testing

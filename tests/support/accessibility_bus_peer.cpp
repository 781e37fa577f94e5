/*
 * Builds the peer in stages: a private session bus, then at-spi-bus-launcher started on it, then
 * one D-Bus call asking the launcher for the accessibility bus's address. Each stage that fails
 * writes a reason to `why` and returns nullptr, and the partly built peer is destroyed on return.
 * The launcher's environment points it only at the private bus and at a runtime folder inside that
 * bus's folder.
 */
#include "tests/support/accessibility_bus_peer.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <filesystem>

namespace courier::testing {

namespace {
constexpr const char* kLauncher = "/usr/libexec/at-spi-bus-launcher";
}  // namespace

// When the caller passes no `why`, messages go to a local string, so every later `*why` write has
// a target.
std::unique_ptr<AccessibilityBusPeer> AccessibilityBusPeer::start(std::string* why) {
  std::string failure;
  if (!why) why = &failure;
  // Checked before anything is started, so a machine without the package never spins up a bus.
  if (!std::filesystem::exists(kLauncher)) {
    *why = "at-spi2-core is not installed";
    return nullptr;
  }
  std::unique_ptr<AccessibilityBusPeer> peer(new AccessibilityBusPeer());
  peer->session_ = PrivateBus::start(why);
  if (!peer->session_) return nullptr;
  // The launcher keeps its bus socket under the runtime folder: one of the
  // test's own, never the user's. No X display, so it publishes nothing there.
  const std::string runtime = peer->session_->folder().file("runtime");
  // The runtime folder is made owner-only (0700), the mode the XDG base directory rules require of
  // XDG_RUNTIME_DIR.
  std::filesystem::create_directories(runtime);
  ::chmod(runtime.c_str(), 0700);
  SpawnOptions options;
  options.environment = {{"DBUS_SESSION_BUS_ADDRESS", peer->session_->address()},
                         {"XDG_RUNTIME_DIR", runtime},
                         {"DISPLAY", ""},
                         {"WAYLAND_DISPLAY", ""}};
  options.logPath = peer->session_->folder().file("launcher.log");
  peer->launcher_ = Subprocess::spawn({kLauncher, "--launch-immediately"}, options, why);
  if (!peer->launcher_) return nullptr;
  // Waits up to 60 seconds for the launcher to take the org.a11y.Bus name on the private bus
  // before it is called.
  if (!peer->session_->waitForName("org.a11y.Bus", true, 60.0)) {
    *why = "at-spi-bus-launcher did not come up (see " + options.logPath + ")";
    return nullptr;
  }
  // A connection opened just for the GetAddress call and released straight after it.
  GDBusConnection* session = connectToBus(peer->session_->address());
  if (!session) {
    *why = "cannot reach the private session bus";
    return nullptr;
  }
  // Blocks for up to 30000 ms; a null reply covers both a D-Bus error and a timeout.
  GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, nullptr);
  g_object_unref(session);
  if (!reply) {
    *why = "the accessibility bus gave no address";
    return nullptr;
  }
  const gchar* address = nullptr;
  // "&s" borrows the string from the variant, so it must be copied into address_ before the
  // variant is unreffed.
  g_variant_get(reply, "(&s)", &address);
  peer->address_ = address ? address : "";
  g_variant_unref(reply);
  if (peer->address_.empty()) {
    *why = "the accessibility bus gave an empty address";
    return nullptr;
  }
  return peer;
}

}  // namespace courier::testing

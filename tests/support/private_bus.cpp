/*
 * Runs a private dbus-daemon from a generated configuration and opens GIO connections to it. start
 * writes a configuration that listens on a Unix socket in the bus's folder and allows every send,
 * own and eavesdrop, spawns the daemon in the foreground, and polls until a client connection
 * succeeds. waitForName opens a connection of its own and polls the bus's NameHasOwner.
 */
#include "tests/support/private_bus.h"

#include <gio/gio.h>

#include <chrono>
#include <thread>

namespace courier::testing {

GDBusConnection* connectToBus(const std::string& address) {
  // Synchronous; MESSAGE_BUS_CONNECTION registers with the bus, so the connection can call the bus
  // itself. The error is dropped and nullptr returned on failure.
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

namespace {

bool nameHasOwner(GDBusConnection* bus, const std::string& name) {
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                5000, nullptr, nullptr);
  // A failed or timed-out call (5000 ms) counts as "not owned".
  if (!reply) return false;
  gboolean has = FALSE;
  g_variant_get(reply, "(b)", &has);
  g_variant_unref(reply);
  return has;
}

}  // namespace

std::unique_ptr<PrivateBus> PrivateBus::start(std::string* why) {
  std::string failure;
  // Points `why` at a local string, so later failures can write it without a null check.
  if (!why) why = &failure;
  const std::string daemon = findProgram("dbus-daemon");
  if (daemon.empty()) {
    *why = "dbus-daemon is not installed";
    return nullptr;
  }
  std::unique_ptr<PrivateBus> bus(new PrivateBus());
  bus->address_ = "unix:path=" + bus->dir_.file("bus");
  // The configuration lists no service folders, so the bus cannot activate services.
  const std::string config = bus->dir_.writeFile(
      "bus.conf",
      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
      "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
      "<busconfig><type>session</type><listen>" + bus->address_ + "</listen><auth>EXTERNAL</auth>"
      "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
      "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
  bus->daemon_ = Subprocess::spawn({daemon, "--config-file=" + config, "--nofork", "--nopidfile"},
                                   SpawnOptions{{}, "", bus->dir_.file("bus.log")}, why);
  if (!bus->daemon_) return nullptr;
  // The bus counts as up once a connection succeeds; the loop gives up early if the daemon has
  // exited, or after 10 seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline && bus->daemon_->isRunning()) {
    if (GDBusConnection* connection = connectToBus(bus->address_)) {
      g_object_unref(connection);
      return bus;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  *why = "the private D-Bus daemon did not start (see " + bus->dir_.file("bus.log") + ")";
  return nullptr;
}

bool PrivateBus::waitForName(const std::string& name, bool owned, double seconds) const {
  GDBusConnection* bus = connectToBus(address_);
  if (!bus) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  bool reached = false;
  // `reached` keeps the result of the last check; the name is checked at least once even when
  // `seconds` is 0.
  while (!(reached = nameHasOwner(bus, name) == owned) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  g_object_unref(bus);
  return reached;
}

}  // namespace courier::testing

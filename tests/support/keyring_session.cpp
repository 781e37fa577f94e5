#include "tests/support/keyring_session.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace courier::testing {
namespace {

constexpr const char* kSecretsName = "org.freedesktop.secrets";

GDBusConnection* connectTo(const std::string& address) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

bool nameHasOwner(GDBusConnection* bus) {
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", kSecretsName), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply) return false;
  gboolean has = FALSE;
  g_variant_get(reply, "(b)", &has);
  g_variant_unref(reply);
  return has;
}

// Polls (real time) until the keyring's name is owned or not.
bool waitForOwner(const std::string& address, bool wanted, double seconds) {
  GDBusConnection* bus = connectTo(address);
  if (!bus) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  bool reached = false;
  while (!(reached = nameHasOwner(bus) == wanted) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  g_object_unref(bus);
  return reached;
}

}  // namespace

KeyringSession* KeyringSession::shared(std::string* why) {
  static KeyringSession* session = nullptr;
  static std::string failure;
  static bool tried = false;
  if (!tried) {
    tried = true;
    auto made = std::unique_ptr<KeyringSession>(new KeyringSession());
    if (made->startBus(&failure) && made->startKeyring(&failure)) {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", made->busAddress_.c_str(), 1);
      session = made.release();
    }
  }
  if (!session && why) *why = failure;
  return session;
}

bool KeyringSession::startBus(std::string* why) {
  const std::string daemon = findProgram("dbus-daemon");
  if (daemon.empty()) {
    *why = "dbus-daemon is not installed";
    return false;
  }
  const std::string socket = dir_.file("bus");
  busAddress_ = "unix:path=" + socket;
  const std::string config = dir_.writeFile(
      "bus.conf",
      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
      "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
      "<busconfig><type>session</type><listen>" + busAddress_ + "</listen><auth>EXTERNAL</auth>"
      "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
      "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
  bus_ = Subprocess::spawn({daemon, "--config-file=" + config, "--nofork", "--nopidfile"},
                           SpawnOptions{{}, "", dir_.file("bus.log")}, why);
  if (!bus_) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline && bus_->isRunning()) {
    if (GDBusConnection* bus = connectTo(busAddress_)) {
      g_object_unref(bus);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  *why = "the private D-Bus daemon did not start (see " + dir_.file("bus.log") + ")";
  return false;
}

bool KeyringSession::startKeyring(std::string* why) {
  std::string failure;
  if (!why) why = &failure;
  const std::string daemon = findProgram("gnome-keyring-daemon");
  if (daemon.empty()) {
    *why = "gnome-keyring-daemon is not installed";
    return false;
  }
  ::mkdir(dir_.file("run").c_str(), 0700);
  // --unlock reads the login keyring's password from standard input: give
  // it one so the keyring is created (or opened) unlocked with no prompt.
  SpawnOptions options;
  options.environment = {{"DBUS_SESSION_BUS_ADDRESS", busAddress_},
                         {"HOME", dir_.path()},
                         {"XDG_DATA_HOME", dir_.file("data")},
                         {"XDG_CONFIG_HOME", dir_.file("config")},
                         {"XDG_RUNTIME_DIR", dir_.file("run")},
                         {"DAEMON", daemon},
                         {"PASSWORD_FILE", dir_.writeFile("password", "courier-test")}};
  options.logPath = dir_.file("keyring.log");
  keyring_ = Subprocess::spawn(
      {"/bin/sh", "-c", "exec \"$DAEMON\" --foreground --unlock --components=secrets < \"$PASSWORD_FILE\""},
      options, why);
  if (!keyring_) return false;
  if (!waitForOwner(busAddress_, true, 15.0)) {
    *why = "gnome-keyring-daemon did not take its name (see " + dir_.file("keyring.log") + ")";
    keyring_.reset();
    return false;
  }
  return true;
}

void KeyringSession::stopKeyring() {
  keyring_.reset();
  waitForOwner(busAddress_, false, 10.0);
}

bool KeyringSession::lockAll() {
  GDBusConnection* bus = connectTo(busAddress_);
  if (!bus) return false;
  GVariantBuilder paths;
  g_variant_builder_init(&paths, G_VARIANT_TYPE("ao"));
  g_variant_builder_add(&paths, "o", "/org/freedesktop/secrets/collection/login");
  GVariant* reply = g_dbus_connection_call_sync(bus, kSecretsName, "/org/freedesktop/secrets",
                                                "org.freedesktop.Secret.Service", "Lock",
                                                g_variant_new("(ao)", &paths), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                5000, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace courier::testing

/*
 * Runs one process-wide desktop keyring for tests. shared() builds it on first call: a private
 * bus, then gnome-keyring-daemon on that bus, and only when both are up it points
 * DBUS_SESSION_BUS_ADDRESS at the bus. startKeyring() runs the daemon through a shell that feeds
 * it a password file, then waits until it owns the secrets name. stopKeyring() and startKeyring()
 * can be paired to restart it over the same files. lockAll() opens its own connection and calls
 * the Secret Service Lock method.
 */
#include "tests/support/keyring_session.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>

namespace courier::testing {
namespace {

constexpr const char* kSecretsName = "org.freedesktop.secrets";

}  // namespace

KeyringSession* KeyringSession::shared(std::string* why) {
  // Static because the initialising lambda runs only once; later calls still need the first call's
  // reason.
  static std::string failure;
  // Destroyed at exit: the daemons stop and the folder goes.
  static std::unique_ptr<KeyringSession> session = [] {
    std::unique_ptr<KeyringSession> made(new KeyringSession());
    made->bus_ = PrivateBus::start(&failure);
    // A failed start leaves the static null for good, so later calls do not retry and report the
    // same failure.
    if (!made->bus_ || !made->startKeyring(&failure)) return std::unique_ptr<KeyringSession>();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", made->busAddress().c_str(), 1);
    return made;
  }();
  if (!session && why) *why = failure;
  return session.get();
}

bool KeyringSession::startKeyring(std::string* why) {
  std::string failure;
  // Lets callers pass null while the code below writes *why unconditionally.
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
  // Paths reach the shell as environment variables, which the script quotes, instead of being
  // spliced into the command text.
  options.environment = {{"DBUS_SESSION_BUS_ADDRESS", busAddress()},
                         {"HOME", dir_.path()},
                         {"XDG_DATA_HOME", dir_.file("data")},
                         {"XDG_CONFIG_HOME", dir_.file("config")},
                         {"XDG_RUNTIME_DIR", dir_.file("run")},
                         {"DAEMON", daemon},
                         {"PASSWORD_FILE", dir_.writeFile("password", "courier-test")}};
  options.logPath = dir_.file("keyring.log");
  // exec makes the daemon take over the shell's process, so the process keyring_ holds is the
  // daemon itself.
  keyring_ = Subprocess::spawn(
      {"/bin/sh", "-c", "exec \"$DAEMON\" --foreground --unlock --components=secrets < \"$PASSWORD_FILE\""},
      options, why);
  if (!keyring_) return false;
  // The process running is not enough; it is ready only once it owns the secrets name on the bus.
  if (!bus_->waitForName(kSecretsName, true)) {
    *why = "gnome-keyring-daemon did not take its name (see " + dir_.file("keyring.log") + ")";
    keyring_.reset();
    return false;
  }
  return true;
}

void KeyringSession::stopKeyring() {
  keyring_.reset();
  // Waits for the name to leave, so a following startKeyring() does not mistake the old owner for
  // the new daemon.
  bus_->waitForName(kSecretsName, false);
}

bool KeyringSession::lockAll() {
  GDBusConnection* bus = connectToBus(busAddress());
  if (!bus) return false;
  GVariantBuilder paths;
  g_variant_builder_init(&paths, G_VARIANT_TYPE("ao"));
  g_variant_builder_add(&paths, "o", "/org/freedesktop/secrets/collection/login");
  // Success means only that a reply came within 5000 ms; its contents are not inspected.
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

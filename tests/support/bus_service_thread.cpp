/*
 * Runs a private D-Bus bus together with a worker thread that has its own GLib main context. The
 * thread connects to the bus, runs `setUp`, reports the outcome through a promise, and then serves
 * in its loop until the destructor quits it. Only after `setUp` succeeds is the session or system
 * address variable pointed at the private bus. The destructor puts that variable back, schedules
 * the quit on the thread's context, joins the thread, and only then releases the loop and the
 * context.
 */
#include "tests/support/bus_service_thread.h"

#include <gio/gio.h>

#include <cstdlib>
#include <future>

namespace courier::testing {

bool ownBusName(GDBusConnection* connection, const char* name) {
  // Flag 4 asks the bus not to queue the request, so the call fails at once if another connection
  // already owns the name. Any reply other than 1, the primary owner, counts as false. The call
  // times out after 5000 ms.
  GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply) return false;
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  return result == 1;  // the primary owner
}

std::unique_ptr<BusServiceThread> BusServiceThread::start(Role role, std::function<bool(GDBusConnection*)> setUp,
                                                          std::string* why) {
  std::unique_ptr<BusServiceThread> service(new BusServiceThread());
  service->bus_ = PrivateBus::start(why);
  if (!service->bus_) return nullptr;
  service->context_ = g_main_context_new();
  service->loop_ = g_main_loop_new(service->context_, FALSE);
  std::promise<bool> ready;
  auto readyFuture = ready.get_future();
  // `ready` is captured by reference, which holds because `start` blocks on `readyFuture.get()`
  // below until the thread has set the value.
  service->thread_ = std::thread(
      [context = service->context_, loop = service->loop_, address = service->bus_->address(),
       setUp = std::move(setUp), &ready] {
        // Making the context the thread default means the connection made next delivers its calls
        // and signals on this context, which the loop then runs.
        g_main_context_push_thread_default(context);
        GDBusConnection* connection = connectToBus(address);
        const bool ok = connection && setUp(connection);
        // When the connection or `setUp` fails, the thread skips the loop, closes the connection
        // and ends on its own, and the destructor only has to join it.
        ready.set_value(ok);
        if (ok) g_main_loop_run(loop);
        if (connection) {
          g_dbus_connection_close_sync(connection, nullptr, nullptr);
          g_object_unref(connection);
        }
        g_main_context_pop_thread_default(context);
      });
  if (!readyFuture.get()) {
    if (why) *why = "the stand-in service could not be set up on its bus";
    return nullptr;
  }
  // The variable is set only after `setUp` succeeds, so a failed start leaves `variable_` null and
  // the environment untouched.
  service->variable_ = role == Role::kSessionBus ? "DBUS_SESSION_BUS_ADDRESS" : "DBUS_SYSTEM_BUS_ADDRESS";
  if (const char* saved = std::getenv(service->variable_)) service->savedAddress_ = saved;
  ::setenv(service->variable_, service->bus_->address().c_str(), 1);
  return service;
}

BusServiceThread::~BusServiceThread() {
  if (variable_) {
    if (savedAddress_) {
      ::setenv(variable_, savedAddress_->c_str(), 1);
    } else {
      ::unsetenv(variable_);
    }
  }
  if (loop_) {
    // The quit has to run on the thread's own context, because that is where the loop is running.
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
  }
  if (thread_.joinable()) thread_.join();
  // The loop and context are released only after the join, since the thread still uses both until
  // it returns.
  if (loop_) g_main_loop_unref(loop_);
  if (context_) g_main_context_unref(context_);
}

}  // namespace courier::testing

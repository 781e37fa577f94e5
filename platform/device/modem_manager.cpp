/*
 * Asks ModemManager on the system bus for every object it manages and returns the first non-empty
 * OperatorName found on a Modem3gpp interface. A null reply from askSystemService yields nullopt,
 * and any other reply is walked object by object, then interface by interface, then property by
 * property.
 */
#include "platform/device/modem_manager.h"

#include <gio/gio.h>

#include <cstring>

#include "platform/device/dbus_names.h"

namespace platform::device {

std::optional<std::string> modemManagerOperatorName() {
  GVariant* reply = askSystemService("org.freedesktop.ModemManager1", "/org/freedesktop/ModemManager1",
                                     "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", nullptr,
                                     "(a{oa{sa{sv}}})");
  if (!reply) return std::nullopt;
  std::optional<std::string> name;
  GVariantIter* objects = nullptr;
  g_variant_get(reply, "(a{oa{sa{sv}}})", &objects);
  const gchar* path = nullptr;
  GVariantIter* interfaces = nullptr;
  // `!name` is tested before the next object is fetched, so the scan ends with the object that
  // supplied the name.
  while (!name && g_variant_iter_loop(objects, "{&oa{sa{sv}}}", &path, &interfaces)) {
    const gchar* interface = nullptr;
    GVariantIter* properties = nullptr;
    while (g_variant_iter_loop(interfaces, "{&sa{sv}}", &interface, &properties)) {
      if (std::strcmp(interface, "org.freedesktop.ModemManager1.Modem.Modem3gpp") != 0) continue;
      const gchar* key = nullptr;
      GVariant* value = nullptr;
      while (g_variant_iter_loop(properties, "{&sv}", &key, &value)) {
        // Only the first string value counts, and values of any other type are passed over.
        if (!name && std::strcmp(key, "OperatorName") == 0 && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
          const gchar* text = g_variant_get_string(value, nullptr);
          // An empty name is skipped, so the search goes on to later objects.
          if (text && *text) name = text;
        }
      }
    }
  }
  // The name was copied into a std::string, so the iterator and the reply can be freed here.
  g_variant_iter_free(objects);
  g_variant_unref(reply);
  return name;
}

}  // namespace platform::device

#pragma once

// Small archived objects kept as protected items (the platform's protected
// item store), each under service = account = its key. Failures log and
// give nothing. Any thread (the store serialises its calls).

#include <optional>
#include <string>

#include "platform/base/value.h"

namespace courier::map {

struct DZKeychainManager {
  // The item's description: class generic password, service and account the
  // key, accessible after first unlock; nullopt for an empty key.
  static std::optional<platform::base::Dictionary> getKeychainItemForKey(const std::string& key);
  // Replaces the item with the archive of `object`; nothing for a null
  // object or an empty key.
  static void setObject(const platform::base::Value& object, const std::string& key);
  // The unarchived object; nullopt for an empty key, a missing item or one
  // that does not unarchive ("Unarchive of <key> failed: <reason>" logged).
  static std::optional<platform::base::Value> objectForKey(const std::string& key);
  static void removeObjectForKey(const std::string& key);
};

}  // namespace courier::map

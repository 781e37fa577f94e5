/*
 * Stores, reads and removes archived values in the platform's protected item store, using the key
 * as both service and account. getKeychainItemForKey only builds an attribute dictionary and
 * touches no stored item.
 */
#include "map/services/dz_keychain_manager.h"

#include "platform/base/log.h"
#include "platform/device/protected_item_store.h"

namespace courier::map {

using platform::base::Value;
using platform::device::ProtectedItemStore;

std::optional<platform::base::Dictionary> DZKeychainManager::getKeychainItemForKey(const std::string& key) {
  if (key.empty()) return std::nullopt;
  platform::base::Dictionary item;
  item.set("class", std::string("genp"));
  item.set("svce", key);
  item.set("acct", key);
  item.set("pdmn", std::string("ck"));  // after first unlock
  return item;
}

void DZKeychainManager::setObject(const Value& object, const std::string& key) {
  // Failures are logged, not returned, so callers cannot tell a failed write from a successful
  // one.
  if (object.isNull() || key.empty()) return;
  // One replacing write: the old item stays until the new one is stored.
  if (auto error = ProtectedItemStore::shared().setObject(key, key, object)) {
    platform::base::log("Keychain write of %s failed: %s", key.c_str(), error->description().c_str());
  }
}

std::optional<Value> DZKeychainManager::objectForKey(const std::string& key) {
  if (key.empty()) return std::nullopt;
  auto object = ProtectedItemStore::shared().object(key, key);
  // A missing item and a failed unarchive both end here and are logged the same way.
  if (!object) {
    platform::base::log("Unarchive of %s failed: %s", key.c_str(), object.error().description().c_str());
    return std::nullopt;
  }
  return *object;
}

void DZKeychainManager::removeObjectForKey(const std::string& key) {
  if (key.empty()) return;
  // Removal uses the key for both service and account, matching how setObject and objectForKey
  // address the item.
  if (auto error = ProtectedItemStore::shared().removeSecret(key, key)) {
    platform::base::log("Keychain removal of %s failed: %s", key.c_str(), error->description().c_str());
  }
}

}  // namespace courier::map

/*
 * Keeps credentials per protection space in a map from ProtectionSpace::key() to an Entry, guarded
 * by one mutex that every public method takes first. Each public method then calls loadLocked,
 * which reads the single JSON item from the protected item store on first use and tries again on
 * later calls while that read fails. Any change that adds, replaces or drops a permanent
 * credential rewrites the whole item through saveLocked, which writes only permanent credentials,
 * so session ones stay in memory. saveLocked refuses to write until a load has succeeded, so an
 * item that could not be read is never written over.
 */
#include "platform/net/credential_storage.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/base/log.h"

namespace platform::net {

// One space's credentials, at most one per user, with the most recently set at the front;
// defaultUser counts only while hasDefault is set.
struct CredentialStorage::Entry {
  ProtectionSpace space;
  std::vector<Credential> credentials;
  std::string defaultUser;
  bool hasDefault = false;
};

CredentialStorage& CredentialStorage::shared() {
  // Allocated once and never deleted, so no destructor runs at exit.
  static CredentialStorage* storage = new CredentialStorage(&device::ProtectedItemStore::shared());
  return *storage;
}

CredentialStorage::CredentialStorage(device::ProtectedItemStore* store) : store_(store) {}
CredentialStorage::~CredentialStorage() = default;

std::optional<Credential> CredentialStorage::defaultCredential(const ProtectionSpace& space) const {
  std::lock_guard lock(mutex_);
  loadLocked();
  auto it = entries_.find(space.key());
  // A default whose user has no stored credential, which a loaded item can produce, also falls
  // through to nullopt below.
  if (it == entries_.end() || !it->second->hasDefault) return std::nullopt;
  for (const Credential& credential : it->second->credentials) {
    if (credential.user == it->second->defaultUser) return credential;
  }
  return std::nullopt;
}

bool CredentialStorage::setDefaultCredential(const Credential& credential, const ProtectionSpace& space) {
  // kNone reports success without taking the lock or loading anything.
  if (credential.persistence == CredentialPersistence::kNone) return true;
  std::lock_guard lock(mutex_);
  loadLocked();
  auto& slot = entries_[space.key()];
  if (!slot) {
    slot = std::make_unique<Entry>();
    slot->space = space;
  }
  bool wasPermanent = false;
  auto& list = slot->credentials;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->user == credential.user) {
      wasPermanent = it->persistence == CredentialPersistence::kPermanent;
      list.erase(it);
      break;
    }
  }
  list.insert(list.begin(), credential);
  slot->defaultUser = credential.user;
  slot->hasDefault = true;
  // A save also follows when a permanent credential is replaced by a session one, so the old
  // password leaves the item: permanent alice replaced by session alice sets wasPermanent, and the
  // rewritten item no longer holds alice.
  if (credential.persistence == CredentialPersistence::kPermanent || wasPermanent) return saveLocked();
  return true;
}

std::vector<Credential> CredentialStorage::credentials(const ProtectionSpace& space) const {
  std::lock_guard lock(mutex_);
  loadLocked();
  auto it = entries_.find(space.key());
  if (it == entries_.end()) return {};
  std::vector<Credential> out = it->second->credentials;
  // Only the default user's credential moves forward and the rest keep their order: [bob, alice,
  // carol] with default alice becomes [alice, bob, carol].
  std::stable_partition(out.begin(), out.end(), [&](const Credential& c) {
    return it->second->hasDefault && c.user == it->second->defaultUser;
  });
  return out;
}

void CredentialStorage::removeCredential(const Credential& credential, const ProtectionSpace& space) {
  std::lock_guard lock(mutex_);
  loadLocked();
  auto it = entries_.find(space.key());
  if (it == entries_.end()) return;
  auto& list = it->second->credentials;
  bool wasPermanent = false;
  for (auto c = list.begin(); c != list.end(); ++c) {
    if (c->user == credential.user) {
      wasPermanent = c->persistence == CredentialPersistence::kPermanent;
      list.erase(c);
      break;
    }
  }
  // The default is cleared by user name, even when no credential of that user was found.
  if (it->second->hasDefault && it->second->defaultUser == credential.user) it->second->hasDefault = false;
  // An emptied space is dropped, so entries_ holds no Entry without credentials.
  if (list.empty()) entries_.erase(it);
  // Only removing a permanent credential changes what is saved.
  if (wasPermanent) saveLocked();
}

void CredentialStorage::removeSessionCredentials() {
  std::lock_guard lock(mutex_);
  loadLocked();
  for (auto it = entries_.begin(); it != entries_.end();) {
    auto& entry = *it->second;
    std::erase_if(entry.credentials, [](const Credential& c) {
      return c.persistence != CredentialPersistence::kPermanent;
    });
    if (entry.hasDefault &&
        std::none_of(entry.credentials.begin(), entry.credentials.end(),
                     [&](const Credential& c) { return c.user == entry.defaultUser; })) {
      entry.hasDefault = false;
    }
    // No save follows, since only non-permanent credentials were removed and the saved item would
    // not change.
    it = entry.credentials.empty() ? entries_.erase(it) : std::next(it);
  }
}

void CredentialStorage::loadLocked() const {
  if (loaded_) return;
  if (!store_) {
    loaded_ = true;
    return;
  }
  // Either an error, or an optional value where an empty one means nothing has been saved yet.
  auto saved = store_->secret(kItemService, kItemAccount);
  if (!saved) {
    // Not loaded_: the next call tries again, and nothing is saved over the
    // item meanwhile.
    base::log("CredentialStorage: saved credentials cannot be read: %s", saved.error().description().c_str());
    return;
  }
  loaded_ = true;
  if (!saved.value()) return;  // nothing saved yet
  const std::string text(saved.value()->begin(), saved.value()->end());

  // Parsed without exceptions, so malformed text comes back discarded; loaded_ is already true, so
  // the next save replaces an unreadable item with what memory holds.
  const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object() || !root.contains("spaces") || !root["spaces"].is_array()) {
    base::log("CredentialStorage: the saved credentials are unreadable; starting without them");
    return;
  }
  auto textOf = [](const nlohmann::json& object, const char* key) -> std::string {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  for (const auto& item : root["spaces"]) {
    if (!item.is_object()) continue;
    const auto portIt = item.find("port");
    // A missing or non-integer port reads as 0.
    const int port = portIt != item.end() && portIt->is_number_integer() ? portIt->get<int>() : 0;
    const std::string proxyType = textOf(item, "proxyType");
    ProtectionSpace space =
        proxyType.empty()
            ? ProtectionSpace::forServer(textOf(item, "host"), port, textOf(item, "protocol"),
                                         textOf(item, "realm"), textOf(item, "method"))
            : ProtectionSpace::forProxy(textOf(item, "host"), port, proxyType, textOf(item, "realm"),
                                        textOf(item, "method"));
    auto entry = std::make_unique<Entry>();
    entry->space = space;
    const auto list = item.find("credentials");
    // A space without a credentials array is skipped, as is one whose credentials all lack a user
    // name.
    if (list == item.end() || !list->is_array()) continue;
    for (const auto& c : *list) {
      if (!c.is_object()) continue;
      // Everything in the item was saved as permanent, so it comes back marked permanent.
      Credential credential{textOf(c, "user"), textOf(c, "password"), CredentialPersistence::kPermanent};
      if (credential.user.empty()) continue;
      entry->credentials.push_back(std::move(credential));
    }
    if (entry->credentials.empty()) continue;
    if (item.contains("default")) {
      entry->defaultUser = textOf(item, "default");
      // An empty default name counts as no default.
      entry->hasDefault = !entry->defaultUser.empty();
    }
    auto& slot = entries_[space.key()];
    if (!slot) {
      slot = std::move(entry);
      continue;
    }
    // Credentials given while the saved item could not be read win over the
    // saved ones of the same user.
    for (Credential& saved : entry->credentials) {
      if (std::none_of(slot->credentials.begin(), slot->credentials.end(),
                       [&](const Credential& c) { return c.user == saved.user; })) {
        slot->credentials.push_back(std::move(saved));
      }
    }
    // The default already in memory is kept; the saved one fills in only when there was none.
    if (!slot->hasDefault && entry->hasDefault) {
      slot->defaultUser = entry->defaultUser;
      slot->hasDefault = true;
    }
  }
}

bool CredentialStorage::saveLocked() const {
  if (!store_) return true;
  if (!loaded_) return false;  // the saved item could not be read: keep it as it is
  nlohmann::json spaces = nlohmann::json::array();
  for (const auto& [key, entry] : entries_) {
    nlohmann::json list = nlohmann::json::array();
    for (const Credential& c : entry->credentials) {
      if (c.persistence == CredentialPersistence::kPermanent) {
        list.push_back({{"user", c.user}, {"password", c.password}});
      }
    }
    // A space holding only session credentials is left out of the item.
    if (list.empty()) continue;
    const ProtectionSpace& s = entry->space;
    nlohmann::json item = {{"host", s.host()},   {"port", s.port()},     {"protocol", s.protocol()},
                           {"proxyType", s.proxyType()}, {"realm", s.realm()}, {"method", s.authenticationMethod()},
                           {"credentials", list}};
    // The default is written only when its user's credential is permanent, so a reloaded space
    // never names a session user as default.
    if (entry->hasDefault) {
      for (const Credential& c : entry->credentials) {
        if (c.user == entry->defaultUser && c.persistence == CredentialPersistence::kPermanent) {
          item["default"] = c.user;
        }
      }
    }
    spaces.push_back(std::move(item));
  }
  // Compact output; invalid UTF-8 in any string is replaced rather than thrown as an error.
  const std::string text = nlohmann::json{{"version", 1}, {"spaces", spaces}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);

  // The whole item is replaced each time; on an error the save reports false while memory keeps
  // the change.
  if (auto error = store_->setSecret(kItemService, kItemAccount, base::Bytes(text.begin(), text.end()))) {
    base::log("CredentialStorage: cannot save credentials: %s", error->description().c_str());
    return false;
  }
  return true;
}

}  // namespace platform::net

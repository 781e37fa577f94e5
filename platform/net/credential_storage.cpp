#include "platform/net/credential_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <nlohmann/json.hpp>

#include "platform/base/app_folders.h"
#include "platform/base/log.h"

namespace platform::net {
namespace {

constexpr off_t kMaxFileSize = 4 * 1024 * 1024;

std::string parentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// Creates the folder (and missing parents) and makes sure only the user can
// enter the last one.
bool makePrivateFolder(const std::string& folder) {
  std::string partial;
  size_t at = 0;
  while (at != std::string::npos) {
    at = folder.find('/', at + 1);
    partial = folder.substr(0, at);
    if (partial.empty()) continue;
    if (::mkdir(partial.c_str(), at == std::string::npos ? 0700 : 0755) != 0 && errno != EEXIST) return false;
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return false;
  return true;
}

bool writeAll(int fd, const std::string& data) {
  size_t written = 0;
  while (written < data.size()) {
    ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    written += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

struct CredentialStorage::Entry {
  ProtectionSpace space;
  std::vector<Credential> credentials;
  std::string defaultUser;
  bool hasDefault = false;
};

CredentialStorage& CredentialStorage::shared() {
  static CredentialStorage* storage =
      new CredentialStorage(base::AppFolders::home() + "/Library/Credentials/credentials.json");
  return *storage;
}

CredentialStorage::CredentialStorage(std::string filePath) : filePath_(std::move(filePath)) {}
CredentialStorage::~CredentialStorage() = default;

std::optional<Credential> CredentialStorage::defaultCredential(const ProtectionSpace& space) const {
  std::lock_guard lock(mutex_);
  loadLocked();
  auto it = entries_.find(space.key());
  if (it == entries_.end() || !it->second->hasDefault) return std::nullopt;
  for (const Credential& credential : it->second->credentials) {
    if (credential.user == it->second->defaultUser) return credential;
  }
  return std::nullopt;
}

bool CredentialStorage::setDefaultCredential(const Credential& credential, const ProtectionSpace& space) {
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
  if (credential.persistence == CredentialPersistence::kPermanent || wasPermanent) return saveLocked();
  return true;
}

std::vector<Credential> CredentialStorage::credentials(const ProtectionSpace& space) const {
  std::lock_guard lock(mutex_);
  loadLocked();
  auto it = entries_.find(space.key());
  if (it == entries_.end()) return {};
  std::vector<Credential> out = it->second->credentials;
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
  if (it->second->hasDefault && it->second->defaultUser == credential.user) it->second->hasDefault = false;
  if (list.empty()) entries_.erase(it);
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
    it = entry.credentials.empty() ? entries_.erase(it) : std::next(it);
  }
}

void CredentialStorage::loadLocked() const {
  if (loaded_) return;
  loaded_ = true;
  if (filePath_.empty()) return;
  const int fd = ::open(filePath_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;  // nothing saved yet
  struct stat info {};
  std::string text;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxFileSize) {
    // A file others could read (copied in, or an older umask): tighten it.
    if ((info.st_mode & 077) != 0) ::fchmod(fd, 0600);
    text.resize(static_cast<size_t>(info.st_size));
    size_t got = 0;
    while (got < text.size()) {
      ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    text.resize(got);
  }
  ::close(fd);

  const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object() || !root.contains("spaces") || !root["spaces"].is_array()) {
    base::log("CredentialStorage: %s is unreadable; starting without saved credentials", filePath_.c_str());
    return;
  }
  auto textOf = [](const nlohmann::json& object, const char* key) -> std::string {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  for (const auto& item : root["spaces"]) {
    if (!item.is_object()) continue;
    const auto portIt = item.find("port");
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
    if (list == item.end() || !list->is_array()) continue;
    for (const auto& c : *list) {
      if (!c.is_object()) continue;
      Credential credential{textOf(c, "user"), textOf(c, "password"), CredentialPersistence::kPermanent};
      if (credential.user.empty()) continue;
      entry->credentials.push_back(std::move(credential));
    }
    if (entry->credentials.empty()) continue;
    if (item.contains("default")) {
      entry->defaultUser = textOf(item, "default");
      entry->hasDefault = !entry->defaultUser.empty();
    }
    entries_[space.key()] = std::move(entry);
  }
}

bool CredentialStorage::saveLocked() const {
  if (filePath_.empty()) return true;
  nlohmann::json spaces = nlohmann::json::array();
  for (const auto& [key, entry] : entries_) {
    nlohmann::json list = nlohmann::json::array();
    for (const Credential& c : entry->credentials) {
      if (c.persistence == CredentialPersistence::kPermanent) {
        list.push_back({{"user", c.user}, {"password", c.password}});
      }
    }
    if (list.empty()) continue;
    const ProtectionSpace& s = entry->space;
    nlohmann::json item = {{"host", s.host()},   {"port", s.port()},     {"protocol", s.protocol()},
                           {"proxyType", s.proxyType()}, {"realm", s.realm()}, {"method", s.authenticationMethod()},
                           {"credentials", list}};
    if (entry->hasDefault) {
      for (const Credential& c : entry->credentials) {
        if (c.user == entry->defaultUser && c.persistence == CredentialPersistence::kPermanent) {
          item["default"] = c.user;
        }
      }
    }
    spaces.push_back(std::move(item));
  }
  const std::string text = nlohmann::json{{"version", 1}, {"spaces", spaces}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);

  const std::string folder = parentOf(filePath_);
  if (!makePrivateFolder(folder)) {
    base::log("CredentialStorage: cannot create %s: %s", folder.c_str(), std::strerror(errno));
    return false;
  }
  // mkstemp creates the file with mode 0600; rename replaces the old one in
  // one step, so a crash never leaves half a file.
  std::string temporary = filePath_ + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    base::log("CredentialStorage: cannot write in %s: %s", folder.c_str(), std::strerror(errno));
    return false;
  }
  const bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(temporary.c_str(), filePath_.c_str()) != 0) {
    base::log("CredentialStorage: cannot save %s: %s", filePath_.c_str(), std::strerror(errno));
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace platform::net

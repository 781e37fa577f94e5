// The protected item store in a private file: a keyed archive holding an
// array of {service, account, secret} records. The file is read for every
// call (it is small and another process may have changed it) and replaced
// atomically on every change.

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/base/damaged_file.h"
#include "platform/base/keyed_archive.h"
#include "platform/base/log.h"
#include "platform/device/private_file.h"
#include "platform/device/protected_item_store.h"

namespace platform::device {
namespace {

constexpr long kMaxFileSize = 8L * 1024 * 1024;

class FileItemStore final : public ProtectedItemStore {
 public:
  explicit FileItemStore(std::string path) : path_(std::move(path)) {}

  bool isEncrypted() const override { return false; }

 private:
  base::ErrorOr<std::optional<base::Bytes>> readSecret(const std::string& service,
                                                      const std::string& account) override {
    std::lock_guard lock(mutex_);
    auto items = loadLocked();
    if (!items) return items.error();
    for (const base::Value& item : *items) {
      if (matches(item, service, account)) return std::optional<base::Bytes>(item["secret"].dataValue());
    }
    return std::optional<base::Bytes>();
  }

  std::optional<base::Error> writeSecret(const std::string& service, const std::string& account,
                                         const base::Bytes& secret) override {
    std::lock_guard lock(mutex_);
    auto items = loadLocked();
    if (!items) return items.error();
    base::Dictionary record;
    record.set("service", service);
    record.set("account", account);
    record.set("secret", secret);
    bool replaced = false;
    for (base::Value& item : *items) {
      if (matches(item, service, account)) {
        item = record;
        replaced = true;
      }
    }
    if (!replaced) items->push_back(std::move(record));
    return saveLocked(*items);
  }

  std::optional<base::Error> deleteSecret(const std::string& service, const std::string& account) override {
    std::lock_guard lock(mutex_);
    auto items = loadLocked();
    if (!items) return items.error();
    const size_t before = items->size();
    std::erase_if(*items, [&](const base::Value& item) { return matches(item, service, account); });
    if (items->size() == before) return std::nullopt;
    return saveLocked(*items);
  }

 private:
  static bool matches(const base::Value& item, const std::string& service, const std::string& account) {
    return item["service"].stringValue() == service && item["account"].stringValue() == account;
  }

  base::ErrorOr<base::Array> loadLocked() {
    auto text = readPrivateFile(path_, kMaxFileSize);
    if (!text) {
      if (errno == ENOENT || errno == ENOTDIR) return base::Array();  // nothing saved yet
      return makeError(ProtectedItemErrorCode::StoreUnreadable,
                       "Cannot read " + path_ + ": " + std::strerror(errno));
    }
    auto root = base::unarchiveData(base::Bytes(text->begin(), text->end()));
    if (root && root->isArray()) return *root->asArray();
    // Keep the damaged file for whoever wants to look at it, and start over:
    // writing over it would destroy whatever is still in it, and so would
    // setting it aside over the copy of an earlier damaged file.
    const auto aside = base::setAsideDamagedFile(path_);
    if (!aside) return makeError(ProtectedItemErrorCode::StoreUnreadable, "Cannot read or set aside " + path_);
    base::log("ProtectedItemStore: %s is damaged; set aside as %s", path_.c_str(), aside->c_str());
    return base::Array();
  }

  std::optional<base::Error> saveLocked(const base::Array& items) {
    auto bytes = base::archivedData(base::Value(items));
    if (!bytes) return makeError(ProtectedItemErrorCode::InvalidItem, bytes.error().localizedDescription());
    if (!writePrivateFile(path_, std::string(bytes->begin(), bytes->end()))) {
      return makeError(ProtectedItemErrorCode::StoreUnwritable,
                       "Cannot write " + path_ + ": " + std::strerror(errno));
    }
    return std::nullopt;
  }

  const std::string path_;
  std::mutex mutex_;
};

}  // namespace

std::unique_ptr<ProtectedItemStore> ProtectedItemStore::openFile(std::string path) {
  return std::unique_ptr<ProtectedItemStore>(new FileItemStore(std::move(path)));
}

}  // namespace platform::device

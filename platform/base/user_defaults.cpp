/*
 * Keeps the application's settings in an in-memory Dictionary guarded by one mutex, and writes
 * them to a binary property list only when synchronize() finds them changed. The constructor and
 * resetStandardUserDefaults() load through loadLocked(). It treats a missing file as empty, leaves
 * an unreadable one alone, and sets a damaged one aside before starting empty. Setters check that
 * a value can be stored, change the dictionary and mark it dirty; synchronize() clears the mark
 * only after a successful write. One process-wide instance is created lazily under a separate
 * mutex.
 */
#include "platform/base/user_defaults.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/base/app_folders.h"
#include "platform/base/bundle.h"
#include "platform/base/damaged_file.h"
#include "platform/base/file_manager.h"
#include "platform/base/log.h"
#include "platform/base/property_list.h"

namespace platform::base {
namespace {

// Guards only the creation and repointing of the standard instance; each instance's settings have
// their own mutex_.
std::mutex& standardMutex() {
  static std::mutex mutex;
  return mutex;
}

// Never destroyed: other threads may still read settings while the process exits.
UserDefaults*& standardInstance() {
  static UserDefaults* instance = nullptr;
  return instance;
}

std::filesystem::path defaultSettingsFile() {
  std::string identifier = Bundle::main().identifier();
  // Without a bundle identifier the file is "settings.plist" in the preferences folder.
  if (identifier.empty()) identifier = "settings";
  return std::filesystem::path(AppFolders::preferences()) / (identifier + ".plist");
}

// Whether a property list can hold the value: no object references, and no
// nulls (which property lists lack) anywhere in it.
bool isStorable(const Value& value) {
  // Recurses through arrays and dictionaries, so a null or object reference at any depth refuses
  // the whole value. A top-level null never reaches this check from setObject(), which removes the
  // key instead.
  switch (value.type()) {
    case Value::Type::Null:
    case Value::Type::Object: return false;
    case Value::Type::Array:
      for (const Value& item : *value.asArray()) {
        if (!isStorable(item)) return false;
      }
      return true;
    case Value::Type::Dictionary:
      for (const auto& [key, item] : *value.asDictionary()) {
        if (!isStorable(item)) return false;
      }
      return true;
    default: return true;
  }
}

}  // namespace

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {
  // No other thread can see the object yet, but loadLocked() is called under mutex_ everywhere, so
  // the lock is taken here too.
  std::lock_guard lock(mutex_);
  loadLocked();
}

UserDefaults::~UserDefaults() = default;

UserDefaults& UserDefaults::standardUserDefaults() {
  std::lock_guard lock(standardMutex());
  UserDefaults*& instance = standardInstance();
  // Created once and never deleted, so the returned reference stays valid for the rest of the
  // process.
  if (instance == nullptr) instance = new UserDefaults(defaultSettingsFile());
  return *instance;
}

void UserDefaults::resetStandardUserDefaults(std::filesystem::path file) {
  std::lock_guard standardLock(standardMutex());
  UserDefaults*& instance = standardInstance();
  if (instance == nullptr) {
    instance = new UserDefaults(std::move(file));
    return;
  }
  // The standard mutex is taken before the instance's mutex. The instance object itself stays the
  // same, so references already handed out see the new file's settings.
  std::lock_guard lock(instance->mutex_);
  instance->file_ = std::move(file);
  // Cleared first, because loadLocked() leaves values_ untouched when the file is missing or
  // unreadable.
  instance->values_.clear();
  instance->dirty_ = false;
  instance->loadLocked();
}

std::filesystem::path UserDefaults::file() const {
  std::lock_guard lock(mutex_);
  return file_;
}

void UserDefaults::loadLocked() {
  std::error_code ec;
  // An error while checking for the file counts as a missing file, and values_ stays as it is.
  if (!std::filesystem::exists(file_, ec)) return;
  auto loaded = readPropertyListFile(file_);
  // Only a dictionary at the top can hold settings; a readable list holding anything else falls
  // through and is treated as damaged.
  if (loaded && loaded->isDictionary()) {
    values_ = *loaded->asDictionary();
    return;
  }
  const Error& underlying = loaded ? Error() : loaded.error();
  if (!loaded && underlying.code() == static_cast<std::int64_t>(PropertyListErrorCode::FileRead)) {
    // Unreadable (permissions), not damaged: leave the file alone.
    log("UserDefaults: settings file %s could not be read (%s); starting with empty settings",
        file_.c_str(), underlying.localizedDescription().c_str());
    return;
  }
  // Each damaged file keeps a copy of its own: a second one must not replace
  // the first copy, which may still hold settings worth recovering.
  std::optional<std::string> aside = setAsideDamagedFile(file_.string(), ".corrupt");
  std::string reason = loaded ? "not a dictionary" : underlying.localizedDescription();
  if (!aside) {
    log("UserDefaults: settings file %s is damaged (%s) and could not be set aside (%s); starting with empty settings",
        file_.c_str(), reason.c_str(), std::strerror(errno));
  } else {
    log("UserDefaults: settings file %s is damaged (%s); set aside as %s, starting with empty settings",
        file_.c_str(), reason.c_str(), aside->c_str());
  }
}

Value UserDefaults::objectForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return values_.get(key);
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const Value& value = values_.get(key);
  // Numbers come back as their text. Booleans, dates and data give nullopt, even though
  // stringValue() has text for booleans and dates.
  if (value.isString() || value.isInteger() || value.isDouble()) return value.stringValue();
  return std::nullopt;
}

// Integer, double and bool reads convert through Value, so a stored string "42" gives 42 and an
// absent key gives 0.
std::int64_t UserDefaults::integerForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return values_.get(key).integerValue();
}

double UserDefaults::doubleForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return values_.get(key).doubleValue();
}

bool UserDefaults::boolForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return values_.get(key).boolValue();
}

std::optional<Date> UserDefaults::dateForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const Value& value = values_.get(key);
  if (!value.isDate()) return std::nullopt;
  return value.dateValue();
}

std::optional<Bytes> UserDefaults::dataForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const Value& value = values_.get(key);
  if (!value.isData()) return std::nullopt;
  return value.dataValue();
}

Dictionary UserDefaults::dictionaryRepresentation() const {
  std::lock_guard lock(mutex_);
  return values_;
}

void UserDefaults::setObject(std::string_view key, Value value) {
  // The null case returns before taking mutex_ because removeObjectForKey() locks it itself, and a
  // std::mutex cannot be locked twice by one thread.
  if (value.isNull()) {
    removeObjectForKey(key);
    return;
  }
  if (!isStorable(value)) {
    log("UserDefaults: value for key \"%.*s\" cannot be stored (object reference or null inside); ignored",
        static_cast<int>(key.size()), key.data());
    return;
  }
  std::lock_guard lock(mutex_);
  values_.set(std::string(key), std::move(value));
  dirty_ = true;
}

void UserDefaults::setString(std::string_view key, std::string value) { setObject(key, Value(std::move(value))); }
void UserDefaults::setInteger(std::string_view key, std::int64_t value) { setObject(key, Value(value)); }
void UserDefaults::setDouble(std::string_view key, double value) { setObject(key, Value(value)); }
void UserDefaults::setBool(std::string_view key, bool value) { setObject(key, Value(value)); }
void UserDefaults::setDate(std::string_view key, Date value) { setObject(key, Value(value)); }
void UserDefaults::setData(std::string_view key, Bytes value) { setObject(key, Value(std::move(value))); }

void UserDefaults::removeObjectForKey(std::string_view key) {
  std::lock_guard lock(mutex_);
  // dirty_ is set only when a key was actually removed, so removing an absent key causes no write.
  if (values_.remove(key)) dirty_ = true;
}

bool UserDefaults::synchronize() {
  // Writing under the lock keeps saves in order: an older snapshot can never
  // land after a newer one.
  std::lock_guard lock(mutex_);
  // With nothing changed no file is touched, even if the file on disk has gone.
  if (!dirty_) return true;
  Error folderError;
  std::string folder = file_.parent_path().string();
  // A bare file name has no parent folder, so folder creation is skipped.
  if (!folder.empty() && !FileManager::createDirectory(folder, true, &folderError)) {
    log("UserDefaults: settings folder %s could not be created (%s)", folder.c_str(),
        folderError.localizedDescription().c_str());
    return false;
  }
  if (auto error = writePropertyListFile(Value(values_), file_, PropertyListFormat::Binary, true)) {
    std::string reason = error->underlyingError() ? error->underlyingError()->localizedDescription()
                                                  : error->localizedDescription();
    log("UserDefaults: settings could not be saved to %s (%s)", file_.c_str(), reason.c_str());
    return false;
  }
  // On either failure above dirty_ stays set, so a later synchronize() tries the write again.
  dirty_ = false;
  return true;
}

}  // namespace platform::base

#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/value.h"

namespace platform::base {

// A persisted store of user settings: a dictionary of values kept in memory
// and written to a binary property list by synchronize().
//
// Thread-safe: every operation may be called from any thread.
// A missing file starts empty. A file that cannot be read (corrupt, wrong
// kind) never stops start-up: it is renamed aside with a ".corrupt" suffix,
// the settings start empty and a log line says so.
class UserDefaults {
 public:
  // Settings stored in `file`; the file is read at once.
  explicit UserDefaults(std::filesystem::path file);
  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  // The application's settings, in <home>/Library/Preferences/<identifier>.plist;
  // created on first use, thread-safely.
  static UserDefaults& standardUserDefaults();
  // Points the standard settings at `file` and reloads them from it
  // (unsaved changes are dropped); for start-up wiring and tests. Any thread.
  static void resetStandardUserDefaults(std::filesystem::path file);

  std::filesystem::path file() const;

  // Readers: absent keys (and values of another kind) give nullopt or the zero
  // answer. integerForKey/doubleForKey/boolForKey also read numeric strings.
  Value objectForKey(std::string_view key) const;  // null when absent
  std::optional<std::string> stringForKey(std::string_view key) const;  // numbers as text
  std::int64_t integerForKey(std::string_view key) const;
  double doubleForKey(std::string_view key) const;
  bool boolForKey(std::string_view key) const;
  std::optional<Date> dateForKey(std::string_view key) const;
  std::optional<Bytes> dataForKey(std::string_view key) const;
  Dictionary dictionaryRepresentation() const;

  // Writers change the in-memory settings; synchronize() persists them. A
  // null value removes the key. A value a property list cannot hold (an
  // object reference, or a null inside a container) is refused with a log
  // line, so that the settings always stay writable.
  void setObject(std::string_view key, Value value);
  void setString(std::string_view key, std::string value);
  void setInteger(std::string_view key, std::int64_t value);
  void setDouble(std::string_view key, double value);
  void setBool(std::string_view key, bool value);
  void setDate(std::string_view key, Date value);
  void setData(std::string_view key, Bytes value);
  void removeObjectForKey(std::string_view key);

  // Writes the settings when changed, atomically (temporary file, flush,
  // rename); creates the folder when missing. False (and a log line) when the
  // file could not be written.
  bool synchronize();

 private:
  void loadLocked();

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  Dictionary values_;
  bool dirty_ = false;
};

}  // namespace platform::base

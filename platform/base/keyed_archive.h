#pragma once

#include <filesystem>
#include <optional>

#include "platform/base/error.h"
#include "platform/base/value.h"

namespace platform::base {

inline constexpr const char* KeyedArchiveErrorDomain = "KeyedArchiveErrorDomain";

enum class KeyedArchiveErrorCode {
  NotAnArchive = 1,   // unreadable bytes, or a property list that is not one of our archives
  InvalidValue = 2,   // the value holds something an archive cannot keep (an object reference)
  FileRead = 3,
  FileWrite = 4,
};

// Keyed archives of simple records: a value (a record dictionary, an array of
// records, or any property-list value including nulls) stored as a binary
// property list. All functions: any thread.
ErrorOr<Bytes> archivedData(const Value& root);
ErrorOr<Value> unarchiveData(const Bytes& data);

// Writes atomically (temporary file, then rename). nullopt on success.
std::optional<Error> archiveToFile(const Value& root, const std::filesystem::path& file);
ErrorOr<Value> unarchiveFile(const std::filesystem::path& file);

}  // namespace platform::base

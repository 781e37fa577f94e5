/*
 * Stores a Value tree as a binary property list and reads it back. encode rewrites the tree into
 * terms a property list can hold, and archivedData wraps the result in the envelope before calling
 * writePropertyList. unarchiveData reads the property list, checks the envelope, and lets decode
 * undo the rewriting. The file functions add FileManager reads and writes, and wrap their failures
 * in this domain's errors.
 */
#include "platform/base/keyed_archive.h"

#include "platform/base/file_manager.h"
#include "platform/base/property_list.h"

namespace platform::base {
namespace {

// Archive layout: a binary property list {"$archiver": kArchiverName,
// "$version": 1, "$top": root}. Property lists have no null, so a null is
// stored as {"$class": "null"}; a record that itself holds the key "$class"
// is wrapped as {"$class": "dictionary", "$entries": record} so it cannot be
// mistaken for a marker.
constexpr const char* kArchiverName = "platform.base.KeyedArchive";
constexpr const char* kClassKey = "$class";
constexpr const char* kEntriesKey = "$entries";

Error archiveError(KeyedArchiveErrorCode code, std::string text) {
  return Error(KeyedArchiveErrorDomain, static_cast<std::int64_t>(code), std::move(text));
}

// Rewrites the tree recursively. Only object references are refused here; every other scalar
// passes unchanged, leaving writePropertyList to reject anything it cannot store.
ErrorOr<Value> encode(const Value& value) {
  switch (value.type()) {
    case Value::Type::Null: return Value::dictionary({{kClassKey, "null"}});
    case Value::Type::Object:
      return archiveError(KeyedArchiveErrorCode::InvalidValue, "object references cannot be archived");
    case Value::Type::Array: {
      Array out;
      out.reserve(value.count());
      for (const Value& item : *value.asArray()) {
        auto encoded = encode(item);
        if (!encoded) return encoded;
        out.push_back(std::move(encoded).value());
      }
      return Value(std::move(out));
    }
    case Value::Type::Dictionary: {
      Dictionary out;
      for (const auto& [key, item] : *value.asDictionary()) {
        auto encoded = encode(item);
        if (!encoded) return encoded;
        out.set(key, std::move(encoded).value());
      }
      // Tested on the encoded children, so a record {"$class": "x"} comes out as {"$class":
      // "dictionary", "$entries": {"$class": "x"}}.
      if (out.contains(kClassKey)) {
        return Value::dictionary({{kClassKey, "dictionary"}, {kEntriesKey, Value(std::move(out))}});
      }
      return Value(std::move(out));
    }
    default: return value;
  }
}

// Undoes encode. Markers are recognised only in their exact shapes: a null marker with no other
// key, or a wrapper with exactly two keys and a dictionary under $entries. Any other dictionary
// holding $class is refused as NotAnArchive.
ErrorOr<Value> decode(const Value& value) {
  if (const Array* array = value.asArray()) {
    Array out;
    out.reserve(array->size());
    for (const Value& item : *array) {
      auto decoded = decode(item);
      if (!decoded) return decoded;
      out.push_back(std::move(decoded).value());
    }
    return Value(std::move(out));
  }
  const Dictionary* dictionary = value.asDictionary();
  if (dictionary == nullptr) return value;
  if (const Value* marker = dictionary->find(kClassKey)) {
    if (*marker == Value("null") && dictionary->size() == 1) return Value();
    if (*marker == Value("dictionary") && dictionary->size() == 2 && dictionary->get(kEntriesKey).isDictionary()) {
      // The entries are decoded as an ordinary record, so their own $class key is copied as data
      // rather than read as a marker again.
      dictionary = dictionary->get(kEntriesKey).asDictionary();
    } else {
      return archiveError(KeyedArchiveErrorCode::NotAnArchive, "archive holds an unknown class marker");
    }
  }
  Dictionary out;
  for (const auto& [key, item] : *dictionary) {
    auto decoded = decode(item);
    if (!decoded) return decoded;
    out.set(key, std::move(decoded).value());
  }
  return Value(std::move(out));
}

}  // namespace

ErrorOr<Bytes> archivedData(const Value& root) {
  auto encoded = encode(root);
  if (!encoded) return encoded.error();
  Value archive = Value::dictionary(
      {{"$archiver", kArchiverName}, {"$version", 1}, {"$top", std::move(encoded).value()}});
  auto bytes = writePropertyList(archive, PropertyListFormat::Binary);
  if (!bytes) {
    // Any rejection by the property-list writer is reported as InvalidValue, with the writer's
    // error kept as the underlying one.
    Error error = archiveError(KeyedArchiveErrorCode::InvalidValue, "value cannot be archived");
    error.setUnderlyingError(bytes.error());
    return error;
  }
  return bytes;
}

ErrorOr<Value> unarchiveData(const Bytes& data) {
  auto archive = readPropertyList(data);
  if (!archive) {
    Error error = archiveError(KeyedArchiveErrorCode::NotAnArchive, "archive is damaged or not an archive");
    error.setUnderlyingError(archive.error());
    return error;
  }
  // Only the archiver name and the presence of $top are checked; $version is not read.
  if (archive->valueForKey("$archiver") != Value(kArchiverName) || !archive->contains("$top")) {
    return archiveError(KeyedArchiveErrorCode::NotAnArchive, "property list is not a keyed archive");
  }
  return decode(archive->valueForKey("$top"));
}

std::optional<Error> archiveToFile(const Value& root, const std::filesystem::path& file) {
  auto bytes = archivedData(root);
  if (!bytes) return bytes.error();
  Error fileError;
  if (!FileManager::writeData(file.string(), std::span<const std::uint8_t>(*bytes), true, &fileError)) {
    Error error = archiveError(KeyedArchiveErrorCode::FileWrite, "archive could not be written: " + file.string());
    error.setUnderlyingError(fileError);
    return error;
  }
  return std::nullopt;
}

ErrorOr<Value> unarchiveFile(const std::filesystem::path& file) {
  Error fileError;
  auto data = FileManager::readData(file.string(), &fileError);
  if (!data) {
    Error error = archiveError(KeyedArchiveErrorCode::FileRead, "archive could not be read: " + file.string());
    error.setUnderlyingError(fileError);
    return error;
  }
  return unarchiveData(*data);
}

}  // namespace platform::base

#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/base/error.h"
#include "platform/base/value.h"

namespace platform::base {

inline constexpr const char* PropertyListErrorDomain = "PropertyListErrorDomain";

enum class PropertyListErrorCode {
  ReadCorrupt = 1,    // not a property list, or damaged
  InvalidValue = 2,   // a value with no property-list form (null, object reference)
  FileRead = 3,       // the file could not be read
  FileWrite = 4,      // the file could not be written
  TooLarge = 5,       // it would build more than kMaxPropertyListValues values
};

// The most values (each array, dictionary, key and scalar counts) a read
// builds, and the most bytes of text and data beyond the list's own size.
// A binary list may refer to one object from many places and the library
// under the reader copies it at each: such a list is measured, and refused,
// before anything is built.
inline constexpr std::uint64_t kMaxPropertyListValues = 500000;
inline constexpr std::uint64_t kMaxPropertyListExpandedBytes = 64u * 1024u * 1024u;

enum class PropertyListFormat { XML, Binary };

// Property lists (XML or binary) to and from values. Dictionaries, arrays,
// strings, integers, doubles, booleans, dates and data map one to one; nulls
// and object references cannot be written. Dates of every year a Date holds
// (292,000 years either side of 1970) are kept: XML to the second (floored),
// binary to the microsecond (past 272 years from 2001, to a double's step).
// A date no Date holds is refused as damaged. All functions: any thread.

// Reads either format (detected from the content).
ErrorOr<Value> readPropertyList(const Bytes& data);
ErrorOr<Bytes> writePropertyList(const Value& value, PropertyListFormat format);

ErrorOr<Value> readPropertyListFile(const std::filesystem::path& file);
// With `atomically`, writes a temporary file beside `file` and renames it into
// place, so a reader never sees half a file. nullopt on success.
std::optional<Error> writePropertyListFile(const Value& value, const std::filesystem::path& file,
                                           PropertyListFormat format, bool atomically);

}  // namespace platform::base

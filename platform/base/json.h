#pragma once

#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/base/value.h"

namespace platform::base {

inline constexpr const char* JSONErrorDomain = "JSONErrorDomain";

enum class JSONErrorCode {
  InvalidText = 1,     // not JSON, truncated, or nested deeper than the limit
  NotAContainer = 2,   // a lone scalar where fragments are not allowed
  InvalidValue = 3,    // a value with no JSON form (data, date, object, NaN)
};

struct JSONReadOptions {
  // Accept a scalar ("abc", 12, null) as the whole text; otherwise the text
  // must hold an array or an object.
  bool allowFragments = false;
  // Containers nested deeper than this are refused as invalid text, so that
  // hostile input cannot exhaust the stack.
  int maxDepth = 512;
};

struct JSONWriteOptions {
  bool pretty = false;  // two-space indentation and new lines
};

// Parses JSON into a Value: UTF-8, or UTF-16 or UTF-32 of either byte order,
// told by a byte order mark or by the zero bytes of the first characters
// (a text with unpaired surrogates or code points past U+10FFFF is refused
// as invalid UTF-8 is); objects keep their key order, integers that
// fit stay integers, other numbers become doubles. Bad input gives an Error of
// JSONErrorDomain (never a crash or an exception). Any thread.
ErrorOr<Value> parseJSON(std::string_view text, const JSONReadOptions& options = {});
ErrorOr<Value> parseJSON(const Bytes& data, const JSONReadOptions& options = {});

// Writes a Value as UTF-8 JSON (non-ASCII text as is, not escaped). Data,
// dates, object references and non-finite doubles have no JSON form and give
// an Error. Any thread.
ErrorOr<std::string> writeJSON(const Value& value, const JSONWriteOptions& options = {});

// True when writeJSON would succeed for `value` and it is an array or object.
bool isValidJSONObject(const Value& value);

}  // namespace platform::base

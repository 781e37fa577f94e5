#pragma once

// Feeds arbitrary bytes to the JSON reader. Whatever it accepts must write
// back out and read again as the same value; whatever it refuses must be
// refused with an error, never a crash. Shared by the libFuzzer target and
// the replay test.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/base/json.h"
#include "tests/fuzz/harness_check.h"

namespace courier::fuzz {

namespace json_detail {

using platform::base::Value;

// Non-finite numbers can be read (an exponent beyond the double range) but
// have no JSON form, so they are the one reason a parsed value may not write.
inline bool holdsNonFiniteNumber(const Value& value) {
  if (value.isDouble()) return !std::isfinite(value.doubleValue());
  if (const auto* array = value.asArray()) {
    for (const Value& item : *array) {
      if (holdsNonFiniteNumber(item)) return true;
    }
  }
  if (const auto* dictionary = value.asDictionary()) {
    for (const auto& [key, item] : *dictionary) {
      if (holdsNonFiniteNumber(item)) return true;
    }
  }
  return false;
}

inline void requireRoundTrip(const Value& value, bool pretty) {
  using namespace platform::base;
  auto written = writeJSON(value, JSONWriteOptions{.pretty = pretty});
  if (!written) {
    require(written.error().code() == static_cast<std::int64_t>(JSONErrorCode::InvalidValue),
            "a parsed value failed to write for a reason other than its content");
    require(holdsNonFiniteNumber(value), "a parsed value without non-finite numbers failed to write");
    return;
  }
  auto again = parseJSON(*written, JSONReadOptions{.allowFragments = true});
  require(again.ok(), "written JSON does not read back");
  require(*again == value, "written JSON reads back as a different value");
}

}  // namespace json_detail

inline void exerciseJsonReader(const std::uint8_t* data, std::size_t size) {
  using namespace platform::base;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto fragment = parseJSON(text, JSONReadOptions{.allowFragments = true});
  auto strict = parseJSON(text);
  if (!fragment) {
    require(fragment.error().domain() == JSONErrorDomain, "JSON error outside its domain");
    require(!strict.ok(), "text refused as a fragment was accepted as a document");
  } else {
    const bool container = fragment->isArray() || fragment->isDictionary();
    require(strict.ok() == container, "documents and fragments disagree on a container");
    require(isValidJSONObject(*fragment) == (container && !json_detail::holdsNonFiniteNumber(*fragment)),
            "isValidJSONObject disagrees with writeJSON");
    json_detail::requireRoundTrip(*fragment, false);
    json_detail::requireRoundTrip(*fragment, true);
  }

  // A shallow limit must refuse deep text rather than recurse into it.
  auto shallow = parseJSON(text, JSONReadOptions{.allowFragments = true, .maxDepth = 3});
  if (shallow) require(fragment.ok() && *shallow == *fragment, "a depth limit changed an accepted value");
}

}  // namespace courier::fuzz

#pragma once

// The signing header fields every map-service request carries ("ts",
// "params", "scode") and the helpers that make them. Part of the statistics
// object, kept apart because it needs nothing of the device. Any thread.

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/value.h"

namespace courier::map {

inline constexpr const char* kDZStatisticsClientType = "ios";
inline constexpr const char* kDZStatisticsProduct = "2dmap";

struct DZStatisticsSigning {
  // Milliseconds since 1970 ("%.0f") with the second-to-last digit set to 1.
  static std::string createTimestampString();
  // Milliseconds since 1970 ("%.0f").
  static std::string absoluteTime();
  // The query's pieces sorted by plain comparison and joined with "&".
  static std::string sortedStringWithParameters(std::string_view parameters);
  // Lowercase MD5 hex of "<bundle identifier>:<ts without its last three
  // characters>:<params>".
  static std::string createScodeParamWithParamString(std::string_view parameters, std::string_view timestamp);
  // {"ts", "params" (sorted), "scode"}.
  static platform::base::Dictionary headersForKeyVerificationWithParams(std::string_view parameters);
  // UTF-8 percent-escaping that also escapes every reserved and unsafe
  // character; nullopt for the empty string.
  static std::optional<std::string> urlEncodeForKey(std::string_view text);
};

}  // namespace courier::map

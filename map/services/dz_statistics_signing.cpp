/*
 * Builds the signing fields for map-service requests: a millisecond timestamp string, the query
 * pieces sorted and rejoined, and an MD5 "scode" over the bundle identifier, the timestamp's
 * seconds and the sorted query. headersForKeyVerificationWithParams runs these steps in that
 * order, so the hash covers exactly the "params" text and the "ts" value it sends.
 */
#include "map/services/dz_statistics_signing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "map/services/dz_md5.h"
#include "platform/base/bundle.h"
#include "platform/base/strings.h"
#include "platform/base/time_source.h"
#include "platform/base/url.h"

namespace courier::map {

namespace {

std::string millisecondsText() {
  char text[32];
  // Scaling to milliseconds and flooring before "%.0f" stops the format from rounding up;
  // 1700000000.1239 s gives 1700000000123.9, then "1700000000123".
  std::snprintf(text, sizeof text, "%.0f", std::floor(platform::base::currentTimeSince1970() * 1000.0));
  return text;
}

}  // namespace

std::string DZStatisticsSigning::createTimestampString() {
  std::string ts = millisecondsText();
  // Overwrites the tens-of-milliseconds digit: "1700000000123" becomes "1700000000113"; a string
  // shorter than two characters is returned as it is.
  if (ts.size() >= 2) ts[ts.size() - 2] = '1';
  return ts;
}

std::string DZStatisticsSigning::absoluteTime() { return millisecondsText(); }

std::string DZStatisticsSigning::sortedStringWithParameters(std::string_view parameters) {
  if (parameters.empty()) return {};
  // Byte-wise sort of the pieces, so "b=2&a=1" becomes "a=1&b=2".
  std::vector<std::string> pieces = platform::base::split(parameters, "&");
  std::sort(pieces.begin(), pieces.end());
  return platform::base::join(pieces, "&");
}

std::string DZStatisticsSigning::createScodeParamWithParamString(std::string_view parameters,
                                                                 std::string_view timestamp) {
  // Drops the three millisecond digits, so "1700000000113" hashes as "1700000000"; a timestamp
  // shorter than three characters leaves the seconds empty.
  const std::string_view seconds = timestamp.substr(0, timestamp.size() >= 3 ? timestamp.size() - 3 : 0);
  const std::string input = platform::base::Bundle::main().identifier() + ":" + std::string(seconds) + ":" +
                            std::string(parameters);
  // When no digest is made, the scode is the empty string.
  return DZStringFromMD5(input).value_or("");
}

platform::base::Dictionary DZStatisticsSigning::headersForKeyVerificationWithParams(std::string_view parameters) {
  const std::string params = sortedStringWithParameters(parameters);
  const std::string ts = createTimestampString();
  platform::base::Dictionary headers;
  headers.set("ts", ts);
  headers.set("params", params);
  headers.set("scode", createScodeParamWithParamString(params, ts));
  return headers;
}

std::optional<std::string> DZStatisticsSigning::urlEncodeForKey(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return platform::base::percentEscape(text, ":?#[]@!$ &'()*+,;=\"<>%{}|\\^~`/");
}

}  // namespace courier::map

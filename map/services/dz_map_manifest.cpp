/*
 * Builds the manifest query from feature bits, signs it with the statistics headers and sends it
 * on the global queue. The reply is reduced to its "result" member only when its "status" is the
 * string "1". The plain-completion variant wraps the status variant and drops the status code.
 */
#include "map/services/dz_map_manifest.h"

#include "map/services/dz_map_services.h"
#include "map/services/dz_statistics_signing.h"
#include "map/services/dz_user_agent.h"
#include "platform/base/json.h"
#include "platform/net/url_request.h"
#include "platform/threads/dispatch_queue.h"

namespace courier::map {

using platform::base::Value;

std::optional<std::string> DZMapManifest::typeStringWithType(unsigned type) {
  if (type == 0) return std::nullopt;
  // The table's order fixes the output order, and bits outside these four are ignored, so 6 gives
  // "common;realstatus".
  static const std::pair<unsigned, const char*> kNames[] = {{DZManifestTypeException, "exception"},
                                                            {DZManifestTypeCommon, "common"},
                                                            {DZManifestTypeRealStatus, "realstatus"},
                                                            {DZManifestTypeOfflineMap, "offlinemap"}};
  std::string out;
  for (const auto& [bit, name] : kNames) {
    if ((type & bit) == 0) continue;
    if (!out.empty()) out += ';';
    out += name;
  }
  return out;
}

std::optional<platform::base::Url> DZMapManifest::manifestURLWithType(unsigned type) {
  const auto& services = DZMapServices::sharedServices();
  // A type of 0 leaves opertype empty rather than failing. Only the API key is percent-escaped;
  // the other values are inserted unchanged.
  const std::string query = "opertype=" + typeStringWithType(type).value_or("") + "&plattype=" +
                            kDZStatisticsClientType + "&product=" + kDZStatisticsProduct +
                            "&version=" + DZMapServices::SDKVersionNumber() +
                            "&key=" + platform::base::escapeUrlComponent(services.apiKey());
  return platform::base::Url::parse(services.manifestServerAddress() + "?" + query);
}

void DZMapManifest::performManifestRequestWithType(unsigned type, Completion completion) {
  if (!completion) return;
  performManifestRequestWithTypeAndStatus(
      type, [completion = std::move(completion)](std::optional<Value> result, int) { completion(std::move(result)); });
}

void DZMapManifest::performManifestRequestWithTypeAndStatus(unsigned type, StatusCompletion completion) {
  if (!completion) return;
  auto url = manifestURLWithType(type);
  // An unparseable URL still completes, on the global queue with nullopt and status 0, so each
  // call produces exactly one callback.
  if (!url) {
    platform::threads::DispatchQueue::global()->async([completion] { completion(std::nullopt, 0); });
    return;
  }
  platform::net::URLRequest request(*url, 15);
  // The signing headers are computed from the query text built above, so they match exactly what
  // is sent.
  for (const auto& [name, value] : DZStatisticsSigning::headersForKeyVerificationWithParams(url->query())) {
    request.setValueForHTTPHeaderField(value.stringValue(), name);
  }
  platform::threads::DispatchQueue::global()->async([request, completion] {
    platform::net::URLResponse response;
    platform::base::Error error;
    auto data = DZUserAgent::sendBrandedSynchronousRequest(request, &response, &error);
    completion(resultWithResponseData(data), response.statusCode());
  });
}

std::optional<Value> DZMapManifest::resultWithResponseData(const std::optional<std::string>& data) {
  if (!data || data->empty()) return std::nullopt;
  // Fragments are allowed while parsing, but a top-level value that is not a dictionary is still
  // rejected. {"status":1} also fails, because the status must be a string.
  auto reply = platform::base::parseJSON(*data, platform::base::JSONReadOptions{.allowFragments = true});
  if (!reply || !reply->isDictionary()) return std::nullopt;
  const Value& status = (*reply)["status"];
  if (!status.isString() || status.stringValue() != "1") return std::nullopt;
  const Value& result = (*reply)["result"];
  if (result.isNull()) return std::nullopt;
  return result;
}

}  // namespace courier::map

#pragma once

// Asks the manifest service which optional features are on for the API key.
// Class operations only; no state.
//
// Threads: requests are sent on the global queue and their completion runs
// there, so completions must be safe on a background thread.

#include <functional>
#include <optional>
#include <string>

#include "platform/base/url.h"
#include "platform/base/value.h"

namespace courier::map {

// Feature bits, combined by OR.
enum DZManifestType : unsigned {
  DZManifestTypeException = 1,
  DZManifestTypeCommon = 2,
  DZManifestTypeRealStatus = 4,
  DZManifestTypeOfflineMap = 8,
};

struct DZMapManifest {
  // nullopt for 0; otherwise the names of the set bits, lowest first, joined
  // by ";" (3 -> "exception;common"; 16 -> "").
  static std::optional<std::string> typeStringWithType(unsigned type);
  // <manifest address>?opertype=<types>&plattype=ios&product=2dmap&version=2.5.0&key=<key>.
  // The address is taken as it stands (never as a format).
  static std::optional<platform::base::Url> manifestURLWithType(unsigned type);

  using Completion = std::function<void(std::optional<platform::base::Value> result)>;
  // Nothing without a completion. Otherwise a signed GET (15 s timeout)
  // sent on the global queue; the completion gets resultWithResponseData()
  // of whatever came back, whatever the status code.
  static void performManifestRequestWithType(unsigned type, Completion completion);
  // The same, telling the completion the reply's HTTP status as well (0 when
  // nothing came back): 407 is a proxy that wants a login not known yet.
  using StatusCompletion = std::function<void(std::optional<platform::base::Value> result, int statusCode)>;
  static void performManifestRequestWithTypeAndStatus(unsigned type, StatusCompletion completion);

  // The reply's "result" when its "status" is the string "1"; nullopt for
  // no data, bad JSON or any other status.
  static std::optional<platform::base::Value> resultWithResponseData(const std::optional<std::string>& data);
};

}  // namespace courier::map

#pragma once

// The request and response headers of a search exchange as value objects.
// initWithKey() fills a request header from the application's bundle, the
// device facts and the network status; DIruSearchAPI::requestHeaderData()
// writes it as the wire header. Values: public members, one thread at a
// time (made on the caller's thread, then only read).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/object.h"
#include "search/diru_values.h"

namespace courier::search {

class DIruResolution : public platform::base::Object {
 public:
  static std::shared_ptr<DIruResolution> initWithWidth(std::int64_t width, std::int64_t height);
  // "{%ld * %ld}".
  std::string description() const override;

  std::int64_t width = 0;
  std::int64_t height = 0;
};

class DIruRequestHeader : public platform::base::Object {
 public:
  // A header for `key` ("" when nil) and the search kind `sid`, every other
  // property filled as the service expects. Any thread.
  static std::shared_ptr<DIruRequestHeader> initWithKey(const DIruText& key, std::int64_t sid);

  // "WIFI", "WWAN" or "None" from the Internet reachability status.
  static std::string getNetType();
  // "CMCC", "Unicom", "Telecom" or "Other" from the carrier's name.
  static std::string getNetprovider();
  static std::string netProviderForCarrierName(const std::optional<std::string>& carrierName);

  std::string description() const override;

  DIruText key;
  std::int64_t sid = 0;
  DIruText protocolId;
  DIruText appId;
  DIruText appVersion;
  DIruText pkg;
  DIruText locale;
  DIruText osType;
  DIruText osVersion;
  DIruText model;
  DIruText imei;
  DIruText sim;
  DIruText netType;
  DIruText netProvider;
  DIruText wifiMac;
  DIruText apiVersion;
  std::shared_ptr<DIruResolution> resolution;
  std::int64_t productType = 0;
  std::int64_t language = 0;
  DIruText extensions;
  std::int64_t coordsys = 0;
};

class DIruResponseHeader : public platform::base::Object {
 public:
  static std::shared_ptr<DIruResponseHeader> initWithStatusCode(std::int64_t status, DIruText info);

  std::int64_t status = 0;
  DIruText info;
};

// The API version the client reports in headers and its User-Agent.
inline constexpr const char* kDIruSearchAPIVersion = "2.5.0";

}  // namespace courier::search

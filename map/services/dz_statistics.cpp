/*
 * Builds and sends the map component's usage statistics request. The shared instance gathers
 * device and application fields once, at first use. Each send assembles a query-style header from
 * those fields plus the current network, carrier, time, API key and product word, then, on a
 * background queue, encrypts it into the X-INFO header, adds signing headers and posts it
 * synchronously. Encryption wraps a fresh AES key with the embedded certificate's RSA key, appends
 * the AES-CBC ciphertext, gzips the pair and Base64-encodes the result.
 */
#include "map/services/dz_statistics.h"

#include <cstdio>

#include "map/services/dz_base64.h"
#include "map/services/dz_ciphers.h"
#include "map/services/dz_compression.h"
#include "map/services/dz_device_identifiers.h"
#include "map/services/dz_keychain_manager.h"
#include "map/services/dz_map_reachability.h"
#include "map/services/dz_map_services.h"
#include "map/services/dz_md5.h"
#include "map/services/dz_resource_reader.h"
#include "map/services/dz_rsa.h"
#include "map/services/dz_user_agent.h"
#include "platform/base/bundle.h"
#include "platform/base/log.h"
#include "platform/base/url.h"
#include "platform/device/device.h"
#include "platform/net/url_request.h"
#include "platform/threads/dispatch_queue.h"

namespace courier::map {

using platform::base::Bundle;
using platform::base::Bytes;

namespace {

std::string applicationName() {
  const Bundle bundle = Bundle::main();
  // The display name wins over the bundle name and an empty value falls through; with neither, the
  // bundle identifier or "unknown" is used.
  for (const char* key : {Bundle::kDisplayNameKey, Bundle::kNameKey}) {
    auto value = bundle.infoValue(key);
    if (value && !value->empty()) return *value;
  }
  const std::string identifier = bundle.identifier();
  return identifier.empty() ? "unknown" : identifier;
}

// The identifier kept in the protected item store, made the first time.
std::string deviceIdentifier() {
  const std::string key = std::string(kDZVendorIdentifier) + ".idfv";
  // Once stored, the identifier is reused on every later launch; only a missing, non-string or
  // empty item makes a new one.
  if (auto kept = DZKeychainManager::objectForKey(key); kept && kept->isString() && !kept->stringValue().empty()) {
    return kept->stringValue();
  }
  auto& device = platform::device::Device::current();
  std::string identifier;
  // Below system version 7.0 the identifier is the MD5 of the MAC address joined with the vendor
  // identifier; a missing MAC address hashes the vendor identifier alone. An empty result is
  // stored too, but the check above rebuilds it on the next launch.
  if (device.systemVersionNumber() < 7.0) {
    identifier = DZStringFromMD5(DZDeviceIdentifiers::macaddress().value_or("") + kDZVendorIdentifier).value_or("");
  } else {
    identifier = device.identifierForVendor();
  }
  DZKeychainManager::setObject(platform::base::Value(identifier), key);
  return identifier;
}

}  // namespace

DZStatistics& DZStatistics::sharedStatistics() {
  static DZStatistics* shared = new DZStatistics();  // lives for the process
  return *shared;
}

DZStatistics::DZStatistics() {
  auto& device = platform::device::Device::current();
  idfv_ = deviceIdentifier();
  openUUID_ = DZDeviceIdentifiers::diruUniqueDeviceIdentifier().value_or("");
  // From system 6.0 on, the ime field carries the stored identifier; earlier systems send the open
  // UUID instead.
  imei_ = device.systemVersionNumber() >= 6.0 ? idfv_ : openUUID_;
  apn_ = applicationName();
  apv_ = Bundle::main().version();
  pkg_ = apn_ + apv_;
  model_ = device.model();
  sysVer_ = device.systemVersion();
  const auto screen = device.screen();
  char text[64];
  // Screen size in pixels, rounded: 375 by 667 points at scale 2 gives "750*1334".
  std::snprintf(text, sizeof text, "%.0f*%.0f", screen.width * screen.scale, screen.height * screen.scale);
  resolution_ = text;
}

std::string DZStatistics::netType() {
  auto reachability = DZMapReachability::reachabilityForInternetConnection();
  // A target that cannot be made counts as not reachable and gives "None".
  switch (reachability ? reachability->currentReachabilityStatus() : DZNotReachable) {
    case DZReachableViaWWAN:
      return "WWAN";
    case DZReachableViaWiFi:
      return "WIFI";
    default:
      return "None";
  }
}

std::string DZStatistics::netProvider() {
  const auto carrier = platform::device::Device::current().carrierName();
  if (!carrier) return "other";
  // Only these three carrier names map to short codes; any other name, or no carrier at all, gives
  // "other".
  if (*carrier == "中国移动") return "CMCC";
  if (*carrier == "中国联通") return "Unicom";
  if (*carrier == "中国电信") return "Telecom";
  return "other";
}

std::string DZStatistics::mapAPIHeaderForProduct(const std::string& product) const {
  // The order is fixed; nt, np, ctm, av and key are computed on every call, the other values come
  // from members.
  const std::pair<const char*, std::string> fields[] = {
      {"ct", clientType_},
      {"ime", imei_},
      {"sim", ""},
      {"pkg", pkg_},
      {"apn", apn_},
      {"apv", apv_},
      {"mod", model_},
      {"sv", sysVer_},
      {"nt", netType()},
      {"np", netProvider()},
      {"re", resolution_},
      {"ctm", DZStatisticsSigning::absoluteTime()},
      {"av", DZMapServices::SDKVersionNumber()},
      {"sid", ""},
      {"pro", product},
      {"ed", edition_},
      {"ia", "1"},
      {"key", DZMapServices::sharedServices().apiKey()},
      {"diu", idfv_},
      {"diu2", idfa_},
  };
  std::string out;
  for (const auto& [name, value] : fields) {
    // Joined as name=value pairs separated by '&'; empty values still appear, so "sim=" and "sid="
    // are always present.
    if (!out.empty()) out += '&';
    out += name;
    out += '=';
    out += value;
  }
  return out;
}

std::optional<std::string> DZStatistics::encryptForSource(const std::string& text) {
  if (text.empty()) return std::nullopt;
  // A fresh 32-byte AES key for every message, so each X-INFO carries its own wrapped key.
  auto key = DZAES::AESKeyWithSize(32);
  if (!key) {
    platform::base::log("Generate AES key error!");
    return std::nullopt;
  }
  // The certificate is decoded and checked again on every call; a bad certificate makes every call
  // fail here.
  const Bytes certificate = DZResourceReader::publicKeyData();
  auto rsa = DZRSA::initWithPublicKeyData(&certificate);
  if (!rsa) {
    platform::base::log("RSA init error!");
    return std::nullopt;
  }
  // The 32-byte key fits in one RSA block; a 1024-bit key allows up to 116 bytes.
  auto wrappedKey = rsa->encryptWithData(*key);
  auto cipher = DZAES::encryptUsingCBCModeForData(Bytes(text.begin(), text.end()), *key);
  if (!wrappedKey || !cipher) return std::nullopt;
  // The RSA block comes first and the AES-CBC ciphertext follows, so the key's block length marks
  // where the ciphertext begins.
  Bytes joined = std::move(*wrappedKey);
  joined.insert(joined.end(), cipher->begin(), cipher->end());
  auto packed = DZGZipDeflate(joined);
  if (!packed) return std::nullopt;
  return DZBase64EncodedString(*packed);
}

void DZStatistics::sendingStatisticsToServerForProduct(const std::string& product, std::function<void()> sent) const {
  auto& services = DZMapServices::sharedServices();
  const std::string apiKey = services.apiKey();
  auto url = platform::base::Url::parse(services.statisticsServerAddress());
  // Without an API key or a parseable statistics address nothing is sent, but sent still runs, on
  // the caller's thread.
  if (apiKey.empty() || !url) {
    if (sent) sent();
    return;
  }
  platform::net::URLRequest request(*url);
  request.setHTTPMethod("POST");
  request.setHTTPBody(kDZStatisticsBody);
  request.setValueForHTTPHeaderField("1", "ec");
  // Built here, on the caller's thread, from the values of this moment; the
  // encryption and the exchange happen on the background queue.
  const std::string header = mapAPIHeaderForProduct(product);
  // The request is copied into the task, and the lambda is mutable so the task can add headers;
  // sent runs there after the exchange, whatever its outcome.
  platform::threads::DispatchQueue::global()->async([request, header, apiKey, sent]() mutable {
    // If encryption fails, the request still goes out, without an X-INFO header.
    if (auto xinfo = encryptForSource(header)) request.setValueForHTTPHeaderField(*xinfo, "X-INFO");
    request.setValueForHTTPHeaderField("1", "ia");
    request.setValueForHTTPHeaderField(apiKey, "key");
    for (const auto& [name, value] : DZStatisticsSigning::headersForKeyVerificationWithParams(kDZStatisticsBody)) {
      request.setValueForHTTPHeaderField(value.stringValue(), name);
    }
    platform::net::URLResponse response;
    platform::base::Error error;
    (void)DZUserAgent::sendBrandedSynchronousRequest(request, &response, &error);
    if (sent) sent();
  });
}

}  // namespace courier::map

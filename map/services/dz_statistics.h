#pragma once

// The description of the device and application that the map component
// reports to its vendor, and the start-up statistics request carrying it in
// the encrypted "X-INFO" header (a random AES-256 key wrapped with the RSA
// key of the embedded certificate; see encryptForSource).
//
// Thread safety: the shared instance is made once and its values never
// change; read it from any thread. The statistics request is sent on a
// background queue, never on the caller's thread.

#include <functional>
#include <optional>
#include <string>

#include "map/services/dz_statistics_signing.h"

namespace courier::map {

// The vendor's reverse-domain identifier; the device identifier is kept in
// the protected item store under it followed by ".idfv".
inline constexpr const char* kDZVendorIdentifier = "com.duzezori.mapkit";
inline constexpr const char* kDZStatisticsBody = "encode=utf-8&resType=json";

class DZStatistics {
 public:
  static DZStatistics& sharedStatistics();
  // Reads the device and application facts (and the kept identifier, making
  // and keeping one the first time).
  DZStatistics();

  const std::string& clientType() const { return clientType_; }
  const std::string& product() const { return product_; }
  const std::string& edition() const { return edition_; }
  const std::string& idfv() const { return idfv_; }
  const std::string& idfa() const { return idfa_; }
  const std::string& openUUID() const { return openUUID_; }
  const std::string& imei() const { return imei_; }
  const std::string& apn() const { return apn_; }
  const std::string& apv() const { return apv_; }
  const std::string& pkg() const { return pkg_; }
  const std::string& model() const { return model_; }
  const std::string& sysVer() const { return sysVer_; }
  const std::string& resolution() const { return resolution_; }

  // "WWAN", "WIFI" or "None", from the Internet reachability.
  static std::string netType();
  // "CMCC", "Unicom", "Telecom" or "other", from the carrier's name.
  static std::string netProvider();

  // "ct=...&ime=...&...&diu2=..." with the values as they are.
  std::string mapAPIHeaderForProduct(const std::string& product) const;
  // The "X-INFO" value of a text; nullopt (logged) for empty text or when no
  // key can be made or wrapped.
  static std::optional<std::string> encryptForSource(const std::string& text);

  // Builds the statistics POST for `product` and sends it on a background
  // queue; the reply is not used. Nothing without an API key. `sent` (when
  // given) runs on that queue once the exchange is over.
  void sendingStatisticsToServerForProduct(const std::string& product, std::function<void()> sent = {}) const;
  void sendingStatisticsToServer() const { sendingStatisticsToServerForProduct(kDZStatisticsProduct); }

 private:
  std::string clientType_ = kDZStatisticsClientType;
  std::string product_ = kDZStatisticsProduct;
  std::string edition_ = "standard";
  std::string idfv_;
  std::string idfa_;
  std::string openUUID_;
  std::string imei_;
  std::string apn_;
  std::string apv_;
  std::string pkg_;
  std::string model_;
  std::string sysVer_;
  std::string resolution_;
};

}  // namespace courier::map

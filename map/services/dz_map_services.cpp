#include "map/services/dz_map_services.h"

#include "map/services/dz_map_manifest.h"
#include "platform/base/url.h"
#include "platform/base/user_defaults.h"

namespace courier::map {

namespace {

std::string setting(const char* key, const char* fallback) {
  auto value = platform::base::UserDefaults::standardUserDefaults().stringForKey(key);
  return value && !value->empty() ? *value : std::string(fallback);
}

// A reply is data: only an absolute http(s) URL with a host may become the
// base of the traffic tiles.
bool isUsableServerAddress(const std::string& text) {
  auto url = platform::base::Url::parse(text);
  return url && (url->scheme() == "http" || url->scheme() == "https") && !url->host().empty();
}

}  // namespace

DZMapServices& DZMapServices::sharedServices() {
  static DZMapServices* shared = new DZMapServices();  // lives for the process
  return *shared;
}

DZMapServices::DZMapServices() { loadSettings(); }

void DZMapServices::loadSettings() {
  std::lock_guard lock(mutex_);
  userAgent_ = std::string("DIru SDK iOS ") + kDZMapSDKVersion;
  statisticsServerAddress_ = setting(kDZStatisticsServerSetting, kDZDefaultStatisticsServer);
  defaultTrafficServerAddress_ = setting(kDZTrafficServerSetting, kDZDefaultTrafficServer);
  trafficServerAddress_ = defaultTrafficServerAddress_;
  manifestServerAddress_ = setting(kDZManifestServerSetting, kDZDefaultManifestServer);
  logServerAddress_ = setting(kDZLogServerSetting, kDZDefaultLogServer);
}

void DZMapServices::resetForTesting() {
  {
    std::lock_guard lock(mutex_);
    apiKey_.clear();
    ++trafficGeneration_;
  }
  loadSettings();
}

std::string DZMapServices::configuredApiKey() { return setting(kDZMapAPIKeySetting, kDZDefaultMapAPIKey); }

std::string DZMapServices::SDKVersionNumber() { return std::string(kDZMapSDKVersion).substr(1); }

std::string DZMapServices::apiKey() const {
  std::lock_guard lock(mutex_);
  return apiKey_;
}

void DZMapServices::setApiKey(const std::string& apiKey) {
  {
    std::lock_guard lock(mutex_);
    if (apiKey.empty() || apiKey == apiKey_) return;
    apiKey_ = apiKey;
  }
  initTrafficBaseAddress();
}

void DZMapServices::initTrafficBaseAddress(std::function<void()> done) {
  unsigned generation;
  {
    std::lock_guard lock(mutex_);
    trafficServerAddress_ = defaultTrafficServerAddress_;
    generation = trafficGeneration_;
  }
  DZMapManifest::performManifestRequestWithType(
      DZManifestTypeRealStatus, [this, generation, done](std::optional<platform::base::Value> result) {
        const platform::base::Value& url = result ? (*result)["realstatus"]["url"] : platform::base::Value();
        if (url.isString() && isUsableServerAddress(url.stringValue())) {
          std::lock_guard lock(mutex_);
          if (generation == trafficGeneration_) trafficServerAddress_ = url.stringValue();
        }
        if (done) done();
      });
}

#define DZ_ADDRESS_ACCESSORS(Getter, Setter, member) \
  std::string DZMapServices::Getter() const {        \
    std::lock_guard lock(mutex_);                    \
    return member;                                   \
  }                                                  \
  void DZMapServices::Setter(std::string value) {    \
    std::lock_guard lock(mutex_);                    \
    member = std::move(value);                       \
  }

DZ_ADDRESS_ACCESSORS(userAgent, setUserAgent, userAgent_)
DZ_ADDRESS_ACCESSORS(statisticsServerAddress, setStatisticsServerAddress, statisticsServerAddress_)
DZ_ADDRESS_ACCESSORS(trafficServerAddress, setTrafficServerAddress, trafficServerAddress_)
DZ_ADDRESS_ACCESSORS(manifestServerAddress, setManifestServerAddress, manifestServerAddress_)
DZ_ADDRESS_ACCESSORS(logServerAddress, setLogServerAddress, logServerAddress_)

#undef DZ_ADDRESS_ACCESSORS

}  // namespace courier::map

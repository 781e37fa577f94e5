/*
 * Holds the map component's service settings behind one mutex and keeps the traffic tile address
 * current by asking the manifest service. loadSettings() fills every address from UserDefaults,
 * falling back to the built-in defaults. setApiKey() and initTrafficBaseAddress() reset the
 * traffic address and start a manifest ask that carries the generation and chain counters read
 * under the lock. A reply's address is applied only while the generation still matches, and
 * refusal and retry state only while the chain matches too. A 407 reply schedules one pending
 * retry whose delay doubles up to a ceiling.
 */
#include "map/services/dz_map_services.h"

#include <algorithm>

#include "map/services/dz_map_manifest.h"
#include "platform/base/log.h"
#include "platform/base/url.h"
#include "platform/base/user_defaults.h"
#include "platform/threads/dispatch_queue.h"

namespace courier::map {

namespace {

// An absent value and an empty one both fall back, so a setting stored as "" cannot blank an
// address.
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
  // Allocated on the heap and never deleted, so the manifest callbacks and timers that capture
  // this never outlive it.
  static DZMapServices* shared = new DZMapServices();  // lives for the process
  return *shared;
}

DZMapServices::DZMapServices() { loadSettings(); }

void DZMapServices::loadSettings() {
  std::lock_guard lock(mutex_);
  // Rebuilt on every load, so resetForTesting() also drops any value given to setUserAgent().
  userAgent_ = std::string("DIru SDK iOS ") + kDZMapSDKVersion;
  statisticsServerAddress_ = setting(kDZStatisticsServerSetting, kDZDefaultStatisticsServer);
  defaultTrafficServerAddress_ = setting(kDZTrafficServerSetting, kDZDefaultTrafficServer);
  // The traffic address starts at the configured default; after that only a usable manifest reply
  // or setTrafficServerAddress() changes it.
  trafficServerAddress_ = defaultTrafficServerAddress_;
  manifestServerAddress_ = setting(kDZManifestServerSetting, kDZDefaultManifestServer);
  logServerAddress_ = setting(kDZLogServerSetting, kDZDefaultLogServer);
}

void DZMapServices::resetForTesting() {
  {
    std::lock_guard lock(mutex_);
    apiKey_.clear();
    // Bumping the generation makes every reply and retry already under way fail its check, so none
    // of them writes into the freshly loaded settings.
    ++trafficGeneration_;
    refusedByProxy_ = false;
  }
  // Called after the lock is released because loadSettings() takes the same non-recursive mutex.
  loadSettings();
}

std::string DZMapServices::configuredApiKey() { return setting(kDZMapAPIKeySetting, kDZDefaultMapAPIKey); }

// substr(1) drops the first character: "v2.5.0" gives "2.5.0".
std::string DZMapServices::SDKVersionNumber() { return std::string(kDZMapSDKVersion).substr(1); }

std::string DZMapServices::apiKey() const {
  std::lock_guard lock(mutex_);
  return apiKey_;
}

void DZMapServices::setApiKey(const std::string& apiKey) {
  {
    std::lock_guard lock(mutex_);
    // Checked and stored under the lock; the manifest ask starts only after the lock is released,
    // because initTrafficBaseAddress() locks again.
    if (apiKey.empty() || apiKey == apiKey_) return;
    apiKey_ = apiKey;
  }
  initTrafficBaseAddress();
}

void DZMapServices::initTrafficBaseAddress(std::function<void()> done) {
  unsigned generation, chain;
  {
    std::lock_guard lock(mutex_);
    trafficServerAddress_ = defaultTrafficServerAddress_;
    generation = trafficGeneration_;
    // A new chain ends the previous chain's retries, since their captured chain no longer matches,
    // and the delay starts over: after two refusals it stood at 8 s, now it is back to the first
    // delay.
    chain = ++manifestChain_;
    refusedByProxy_ = false;
    proxyRetryDelay_ = kDZManifestProxyRetryFirstDelay;
  }
  askManifestForTrafficAddress(generation, chain, std::move(done));
}

void DZMapServices::askAgainIfRefusedByProxy() {
  unsigned generation, chain;
  {
    std::lock_guard lock(mutex_);
    // Does nothing unless the last ask was refused; it reuses the current chain, so a retry
    // already scheduled stays scheduled alongside this ask.
    if (!refusedByProxy_) return;
    generation = trafficGeneration_;
    chain = manifestChain_;
  }
  askManifestForTrafficAddress(generation, chain, {});
}

void DZMapServices::askManifestForTrafficAddress(unsigned generation, unsigned chain, std::function<void()> done) {
  DZMapManifest::performManifestRequestWithTypeAndStatus(
      DZManifestTypeRealStatus,
      [this, generation, chain, done](std::optional<platform::base::Value> result, int statusCode) {
        if (statusCode == 407) {
          double delay = 0;
          bool schedule = false;
          {
            std::lock_guard lock(mutex_);
            // A refusal counts only for the newest chain of the current generation; a stale one
            // just runs done.
            if (generation == trafficGeneration_ && chain == manifestChain_) {
              refusedByProxy_ = true;
              // At most one timer is pending; a refusal while one waits only doubles the delay.
              // Successive delays run 2, 4, 8, 16, 32, 60, 60 s.
              schedule = !proxyRetryScheduled_;
              proxyRetryScheduled_ = true;
              delay = proxyRetryDelay_;
              proxyRetryDelay_ = std::min(2 * proxyRetryDelay_, kDZManifestProxyRetryLongestDelay);
            }
          }
          if (schedule) {
            platform::base::log(
                "DZMapServices: the proxy refused the map's manifest request (407: its login is not known yet); "
                "asking again in %.0f s",
                delay);
            platform::threads::DispatchQueue::global()->after(delay, [this, generation, chain] {
              {
                std::lock_guard lock(mutex_);
                proxyRetryScheduled_ = false;
                // The flag is cleared before the check so a later refusal can schedule again; the
                // retry is dropped if a reset, a new chain or a successful reply came in
                // meanwhile.
                if (generation != trafficGeneration_ || chain != manifestChain_ || !refusedByProxy_) return;
              }
              askManifestForTrafficAddress(generation, chain, {});
            });
          }
          if (done) done();
          return;
        }
        const platform::base::Value& url = result ? (*result)["realstatus"]["url"] : platform::base::Value();
        {
          std::lock_guard lock(mutex_);
          // Any non-407 reply of the current chain ends the refusal state, even one that carries
          // no usable address.
          if (chain == manifestChain_) refusedByProxy_ = false;
          // A missing, non-string or unusable URL leaves the address as it was; only the
          // generation is compared, so a late reply from an older chain can still overwrite it.
          if (url.isString() && isUsableServerAddress(url.stringValue()) && generation == trafficGeneration_) {
            trafficServerAddress_ = url.stringValue();
          }
        }
        if (done) done();
      });
}

// Each expansion defines a getter that returns a copy under the lock and a setter that moves the
// new value in under the lock.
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

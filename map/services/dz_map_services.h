#pragma once

// The map component's service settings: the API key the application hands
// over at start-up, the User-Agent, the SDK version and the base addresses
// of the statistics, traffic, manifest and log services. Every address and
// the application's API key are settings (UserDefaults), read when the
// services are made; the addresses' defaults are placeholders of our own,
// so a deployment sets them.
//
// Thread safety: every accessor may be called from any thread; the traffic
// address is replaced on a background queue while tile threads read it
// (each reader gets the old or the new text whole).

#include <functional>
#include <mutex>
#include <string>

namespace courier::map {

inline constexpr const char* kDZMapSDKVersion = "v2.5.0";

// Settings keys and their defaults.
inline constexpr const char* kDZMapAPIKeySetting = "DZMapAPIKey";
inline constexpr const char* kDZDefaultMapAPIKey = "5d1f0a93c7e24b68a0f3d9e1b7c42a85";
inline constexpr const char* kDZStatisticsServerSetting = "DZStatisticsServerAddress";
inline constexpr const char* kDZDefaultStatisticsServer = "http://stat.map.duzezori.com/v3/log/init";
inline constexpr const char* kDZTrafficServerSetting = "DZTrafficServerAddress";
inline constexpr const char* kDZDefaultTrafficServer = "http://traffic.map.duzezori.com/trafficengine/mapabc/";
inline constexpr const char* kDZManifestServerSetting = "DZManifestServerAddress";
// Seconds between asks of the manifest while a proxy refuses them (407).
inline constexpr double kDZManifestProxyRetryFirstDelay = 2;
inline constexpr double kDZManifestProxyRetryLongestDelay = 60;
inline constexpr const char* kDZDefaultManifestServer = "http://restapi.map.duzezori.com/v3/config/resource";
inline constexpr const char* kDZLogServerSetting = "DZLogServerAddress";
inline constexpr const char* kDZDefaultLogServer = "http://log.map.duzezori.com/ws/log/upload";

class DZMapServices {
 public:
  // The shared instance, made on first use. Never destroyed.
  static DZMapServices& sharedServices();

  // The API key the application should hand to setApiKey(): the setting
  // kDZMapAPIKeySetting, else kDZDefaultMapAPIKey.
  static std::string configuredApiKey();

  std::string apiKey() const;
  // Ignored when empty or unchanged; otherwise stored, and the traffic
  // address is reset and asked of the manifest service again.
  void setApiKey(const std::string& apiKey);

  // "DIru SDK iOS v2.5.0" unless replaced.
  std::string userAgent() const;
  void setUserAgent(std::string userAgent);
  static const char* SDKVersion() { return kDZMapSDKVersion; }
  // "2.5.0": the version without its leading "v".
  static std::string SDKVersionNumber();

  std::string statisticsServerAddress() const;
  void setStatisticsServerAddress(std::string address);
  // Ends in "/".
  std::string trafficServerAddress() const;
  void setTrafficServerAddress(std::string address);
  std::string manifestServerAddress() const;
  void setManifestServerAddress(std::string address);
  std::string logServerAddress() const;
  void setLogServerAddress(std::string address);
  std::string statisticsServer() const { return statisticsServerAddress(); }
  std::string manifestServer() const { return manifestServerAddress(); }

  // Resets the traffic address to its configured value and asks the manifest
  // service (type realstatus) for the live one. A reply address is taken only
  // when it is an absolute http or https URL with a host; anything else
  // leaves the default. `done` (when given) runs on the manifest's queue once
  // the reply has been dealt with.
  // A proxy that refuses the request for want of a login (407; the courier
  // has not typed it yet) is asked again after a pause that grows from
  // kDZManifestProxyRetryFirstDelay to kDZManifestProxyRetryLongestDelay,
  // and at once by askAgainIfRefusedByProxy(); `done` runs after the first
  // reply. Any thread.
  void initTrafficBaseAddress(std::function<void()> done = {});
  // Asks the manifest service again now if a proxy refused the last ask (a
  // map is being made: the traffic address is about to be needed). Any
  // thread.
  void askAgainIfRefusedByProxy();

  // Forgets the key and reads every setting again; manifest replies still
  // under way are ignored (tests).
  void resetForTesting();

 private:
  DZMapServices();
  void loadSettings();
  void askManifestForTrafficAddress(unsigned generation, unsigned chain, std::function<void()> done);

  mutable std::mutex mutex_;
  std::string apiKey_;
  std::string userAgent_;
  std::string statisticsServerAddress_;
  std::string trafficServerAddress_;
  std::string defaultTrafficServerAddress_;
  std::string manifestServerAddress_;
  std::string logServerAddress_;
  // Bumped by resetForTesting() only: replies asked for before a reset are
  // dropped; between keys a late reply simply overwrites the address.
  unsigned trafficGeneration_ = 0;
  // The asks of the traffic address since the last initTrafficBaseAddress()
  // (a new one ends the retries of the one before).
  unsigned manifestChain_ = 0;
  bool refusedByProxy_ = false;
  bool proxyRetryScheduled_ = false;
  double proxyRetryDelay_ = 0;
};

}  // namespace courier::map

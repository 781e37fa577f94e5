// The bandwidth throttle's class operations on the request class.

#include "http/bandwidth_throttle.h"
#include "http/nk_http_request.h"

namespace courier::http {

// Each class operation in this file forwards unchanged to NKBandwidthThrottle. The limit, the
// per-second meter and the WWAN setting are therefore one state, shared by every request and by
// every NKInputStream, which calls the throttle class directly.
void NKHTTPRequest::setMaxBandwidthPerSecond(std::uint64_t bytes) { NKBandwidthThrottle::setMaxBandwidthPerSecond(bytes); }
std::uint64_t NKHTTPRequest::maxBandwidthPerSecond() { return NKBandwidthThrottle::maxBandwidthPerSecond(); }
bool NKHTTPRequest::isBandwidthThrottled() { return NKBandwidthThrottle::isBandwidthThrottled(); }
// Adds to the current second's count. NKInputStream::read already meters each positive read
// itself, so calling this for those same bytes would count them twice.
void NKHTTPRequest::incrementBandwidthUsedInLastSecond(std::uint64_t bytes) {
  NKBandwidthThrottle::incrementBandwidthUsedInLastSecond(bytes);
}
std::uint64_t NKHTTPRequest::averageBandwidthUsedPerSecond() {
  return NKBandwidthThrottle::averageBandwidthUsedPerSecond();
}
void NKHTTPRequest::measureBandwidthUsage() { NKBandwidthThrottle::measureBandwidthUsage(); }
void NKHTTPRequest::recordBandwidthUsage() { NKBandwidthThrottle::recordBandwidthUsage(); }
// This is the cap that NKInputStream::read applies to each throttled read, raising an answer of 0
// to 1 byte.
std::uint64_t NKHTTPRequest::maxUploadReadLength() { return NKBandwidthThrottle::maxUploadReadLength(); }
void NKHTTPRequest::setShouldThrottleBandwidthForWWAN(bool throttle) {
  NKBandwidthThrottle::setShouldThrottleBandwidthForWWAN(throttle);
}
void NKHTTPRequest::throttleBandwidthForWWANUsingLimit(std::uint64_t limit) {
  NKBandwidthThrottle::throttleBandwidthForWWANUsingLimit(limit);
}
void NKHTTPRequest::registerForNetworkReachabilityNotifications() {
  NKBandwidthThrottle::registerForNetworkReachabilityNotifications();
}
void NKHTTPRequest::unsubscribeFromNetworkReachabilityNotifications() {
  NKBandwidthThrottle::unsubscribeFromNetworkReachabilityNotifications();
}
bool NKHTTPRequest::isNetworkReachableViaWWAN() { return NKBandwidthThrottle::isNetworkReachableViaWWAN(); }
// Handles a reachability notification through the throttle, which the register and unsubscribe
// calls above connect and disconnect.
void NKHTTPRequest::reachabilityChanged(const platform::base::Notification& notification) {
  NKBandwidthThrottle::reachabilityChanged(notification);
}

}  // namespace courier::http

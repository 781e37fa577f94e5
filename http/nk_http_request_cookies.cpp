// Where authentication, proxies and cookies join the request: the "Cookie"
// header, the session cookie list, Basic credentials sent before a
// challenge, the proxy choice, and the answer to a challenge. Credential
// stores, dialogs and proxy auto-configuration plug in here.

#include <algorithm>

#include "http/nk_http_request.h"
#include "platform/base/base64.h"
#include "platform/net/authentication.h"
#include "platform/net/cookie_storage.h"

namespace courier::http {

using platform::net::Cookie;
using platform::net::CookieStorage;

namespace {

std::mutex& sessionCookieLock() {
  static std::mutex lock;
  return lock;
}

std::vector<Cookie>& sessionCookieList() {
  static std::vector<Cookie> cookies;
  return cookies;
}

}  // namespace

void NKHTTPRequest::applyCookieHeader() {
  if (!url_) return;
  if (useCookiePersistence_) {
    auto stored = CookieStorage::shared().cookiesForUrl(*url_);
    requestCookies_.insert(requestCookies_.end(), stored.begin(), stored.end());
  }
  auto main = mainRequest_.lock();
  std::vector<Cookie> cookies = main ? main->requestCookies() : requestCookies_;
  if (!cookies.empty()) requestHeaders_["Cookie"] = platform::net::cookieHeaderValue(cookies);
}

std::vector<Cookie> NKHTTPRequest::sessionCookies() {
  std::lock_guard lock(sessionCookieLock());
  return sessionCookieList();
}

void NKHTTPRequest::setSessionCookies(std::vector<Cookie> cookies) {
  std::lock_guard lock(sessionCookieLock());
  for (const auto& cookie : sessionCookieList()) CookieStorage::shared().deleteCookie(cookie);
  sessionCookieList() = std::move(cookies);
}

void NKHTTPRequest::addSessionCookie(const Cookie& cookie) {
  std::lock_guard lock(sessionCookieLock());
  auto& list = sessionCookieList();
  auto same = std::find(list.begin(), list.end(), cookie);  // same domain, path and name
  if (same != list.end()) list.erase(same);
  list.push_back(cookie);
}

void NKHTTPRequest::clearSession() {
  setSessionCookies({});
  if (auto cache = defaultCache()) cache->clearCachedResponsesForStoragePolicy(NKCacheForSessionDurationCacheStoragePolicy);
}

void NKHTTPRequest::applyAuthorizationHeader() {
  if (!shouldPresentCredentialsBeforeChallenge_) return;
  if (requestHeaders_.find("Authorization") != requestHeaders_.end()) return;
  if (!username_.empty() && !password_.empty() && authenticationScheme_ == platform::net::kAuthenticationSchemeBasic) {
    request_->setHeaderFieldValue("Authorization", "Basic " + base64forData(username_ + ":" + password_));
  }
}

bool NKHTTPRequest::configureProxies() { return true; }

void NKHTTPRequest::attemptToApplyCredentialsAndResume() {
  auto keep = self();
  std::lock_guard lock(cancelledLock_);
  if (error_ || cancelled_) return;
  // Nobody here can supply credentials: the challenge ends the request.
  cancelLoad();
  failWithError(NKAuthenticationError());
}

}  // namespace courier::http

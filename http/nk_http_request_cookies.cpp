// Cookies: the "Cookie" header of a request and the process-wide list of
// session cookies.

#include <algorithm>

#include "http/nk_http_request.h"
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

// Builds the Cookie header. A request without a URL gets none. With persistence on, cookies stored
// for this URL are appended after the request's own list and saved back into it. A request whose
// main request is still alive then sends the main request's cookies instead of its own.
void NKHTTPRequest::applyCookieHeader() {
  if (!url_) return;
  if (useCookiePersistence_) {
    auto stored = CookieStorage::shared().cookiesForUrl(*url_);
    if (!stored.empty()) {
      std::vector<Cookie> cookies = cookieLists().request;
      cookies.insert(cookies.end(), stored.begin(), stored.end());
      storeCookies(&CookieLists::request, std::move(cookies));
    }
  }
  auto main = mainRequest_.lock();
  std::vector<Cookie> cookies = main ? main->requestCookies() : cookieLists().request;
  // An empty list leaves any Cookie header already in requestHeaders_ untouched.
  if (!cookies.empty()) requestHeaders_["Cookie"] = platform::net::cookieHeaderValue(cookies);
}

// Returns a copy taken under the lock, so callers can iterate it without holding the lock.
std::vector<Cookie> NKHTTPRequest::sessionCookies() {
  std::lock_guard lock(sessionCookieLock());
  return sessionCookieList();
}

void NKHTTPRequest::setSessionCookies(std::vector<Cookie> cookies) {
  std::lock_guard lock(sessionCookieLock());
  // Each old session cookie is also deleted from the shared cookie storage before the list is
  // replaced, so cleared cookies stop being sent through persistence too.
  for (const auto& cookie : sessionCookieList()) CookieStorage::shared().deleteCookie(cookie);
  sessionCookieList() = std::move(cookies);
}

void NKHTTPRequest::addSessionCookie(const Cookie& cookie) {
  std::lock_guard lock(sessionCookieLock());
  auto& list = sessionCookieList();
  // Replacing instead of skipping keeps the newest value and moves it to the end of the list.
  auto same = std::find(list.begin(), list.end(), cookie);  // same domain, path and name
  if (same != list.end()) list.erase(same);
  list.push_back(cookie);
}

}  // namespace courier::http

#include "platform/net/cookie_storage.h"

#include <algorithm>

#include "platform/base/strings.h"

namespace platform::net {

CookieStorage& CookieStorage::shared() {
  static CookieStorage* storage = new CookieStorage();
  return *storage;
}

void CookieStorage::setLocked(const Cookie& cookie, base::Date now) {
  auto existing = std::find_if(cookies_.begin(), cookies_.end(),
                               [&](const Stored& stored) { return stored.cookie == cookie; });
  if (cookie.isExpired(now)) {
    if (existing != cookies_.end()) cookies_.erase(existing);
    return;
  }
  if (existing != cookies_.end()) {
    // The replacement keeps the place of the cookie it replaces.
    existing->cookie = cookie;
    return;
  }
  cookies_.push_back(Stored{cookie, nextSequence_++});
}

void CookieStorage::setCookies(const std::vector<Cookie>& cookies, const base::Url& url,
                               const std::optional<base::Url>& /*mainDocumentUrl*/) {
  const std::string host = base::asciiToLower(url.host());
  const base::Date now = base::now();
  std::lock_guard lock(mutex_);
  for (const Cookie& cookie : cookies) {
    const bool hostMatches =
        cookie.isHostOnly() ? host == cookie.domain() : cookieDomainMatches(host, cookie.domain());
    if (hostMatches) setLocked(cookie, now);
  }
}

void CookieStorage::setCookie(const Cookie& cookie) {
  const base::Date now = base::now();
  std::lock_guard lock(mutex_);
  setLocked(cookie, now);
}

std::vector<Cookie> CookieStorage::cookiesForUrl(const base::Url& url) const {
  const base::Date now = base::now();
  std::vector<const Stored*> matching;
  std::lock_guard lock(mutex_);
  for (const Stored& stored : cookies_) {
    if (!stored.cookie.isExpired(now) && stored.cookie.matchesUrl(url)) matching.push_back(&stored);
  }
  std::stable_sort(matching.begin(), matching.end(), [](const Stored* a, const Stored* b) {
    if (a->cookie.path().size() != b->cookie.path().size()) {
      return a->cookie.path().size() > b->cookie.path().size();
    }
    return a->sequence < b->sequence;
  });
  std::vector<Cookie> out;
  out.reserve(matching.size());
  for (const Stored* stored : matching) out.push_back(stored->cookie);
  return out;
}

void CookieStorage::deleteCookie(const Cookie& cookie) {
  std::lock_guard lock(mutex_);
  std::erase_if(cookies_, [&](const Stored& stored) { return stored.cookie == cookie; });
}

std::vector<Cookie> CookieStorage::cookies() const {
  const base::Date now = base::now();
  std::lock_guard lock(mutex_);
  std::vector<Cookie> out;
  for (const Stored& stored : cookies_) {
    if (!stored.cookie.isExpired(now)) out.push_back(stored.cookie);
  }
  return out;
}

void CookieStorage::deleteAllCookies() {
  std::lock_guard lock(mutex_);
  cookies_.clear();
}

}  // namespace platform::net

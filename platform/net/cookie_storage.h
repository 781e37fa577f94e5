#pragma once

// The cookie store: cookies set for URLs, handed back for URLs. One cookie per
// (domain, path, name); a cookie that arrives already expired deletes its
// namesake. Kept in memory for the process.
//
// Thread safety: every operation may be called from any thread.

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/base/url.h"
#include "platform/net/cookie.h"

namespace platform::net {

class CookieStorage {
 public:
  // The process-wide store, made once, thread-safely. Any thread.
  static CookieStorage& shared();

  CookieStorage() = default;
  CookieStorage(const CookieStorage&) = delete;
  CookieStorage& operator=(const CookieStorage&) = delete;

  // Stores the cookies received from `url` (cookies whose domain does not
  // match the URL's host are ignored). `mainDocumentUrl` is accepted for the
  // engine's call and does not restrict anything. Any thread.
  void setCookies(const std::vector<Cookie>& cookies, const base::Url& url,
                  const std::optional<base::Url>& mainDocumentUrl = std::nullopt);

  // Stores one cookie as it is (replacing its namesake). Any thread.
  void setCookie(const Cookie& cookie);

  // The unexpired cookies to send to `url`: domain- and path-matching, secure
  // ones only over https. Order: longer paths first, then earlier stored
  // first. Any thread.
  std::vector<Cookie> cookiesForUrl(const base::Url& url) const;

  // Removes the cookie with the same domain, path and name. Any thread.
  void deleteCookie(const Cookie& cookie);

  // Every unexpired cookie, in storing order. Any thread.
  std::vector<Cookie> cookies() const;

  void deleteAllCookies();

 private:
  struct Stored {
    Cookie cookie;
    std::uint64_t sequence;
  };
  void setLocked(const Cookie& cookie, base::Date now);

  mutable std::mutex mutex_;
  std::vector<Stored> cookies_;
  std::uint64_t nextSequence_ = 0;
};

}  // namespace platform::net

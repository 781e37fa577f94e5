#pragma once

// The cookie store: cookies set for URLs, handed back for URLs. One cookie per
// (domain, path, name); a cookie that arrives already expired deletes its
// namesake. Cookies with an expiry date are also kept in a file (the shared
// store's is "Library/Cookies/cookies" in the application's home) and come
// back when the store is made again, until they expire; session cookies end
// with the store. The file is replaced whole by rename after each change of a
// kept cookie, so a crash mid-write leaves the previous file intact.
//
// Thread safety: every operation may be called from any thread.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/url.h"
#include "platform/net/cookie.h"

namespace platform::net {

class CookieStorage {
 public:
  // The process-wide store, made once, thread-safely. Any thread.
  static CookieStorage& shared();

  // A store in memory only.
  CookieStorage() = default;
  // A store that keeps its lasting cookies in `file` (read now; written on
  // change, its folder made as needed).
  explicit CookieStorage(std::string file);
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
  // Whether the change touched a cookie that lasts.
  bool setLocked(const Cookie& cookie, base::Date now);
  void loadLocked();
  void saveLocked() const;

  mutable std::mutex mutex_;
  std::vector<Stored> cookies_;
  std::uint64_t nextSequence_ = 0;
  std::string file_;  // empty: memory only
};

}  // namespace platform::net

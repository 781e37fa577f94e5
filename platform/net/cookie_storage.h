#pragma once

// The cookie store: cookies set for URLs, handed back for URLs. One cookie per
// (domain, path, name); a cookie that arrives already expired deletes its
// namesake. A site (a registrable domain and the hosts under it) keeps at
// most kMaximumCookiesPerSite cookies and the store kMaximumCookies: past
// either, the oldest go first (expired ones before any). Cookies with an
// expiry date are also kept in a file (the shared store's is
// "Library/Cookies/cookies" in the application's home, see cookie_file.h)
// and come back when the store is made again, until they expire; session
// cookies end with the store. Changes are written in the background, several
// at once (the file's text made outside the store's lock), the file replaced
// whole by rename so a crash mid-write leaves the previous file intact; flush() writes at once, and a store flushes when it
// goes (the shared store at exit).
//
// Thread safety: every operation may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/base/url.h"
#include "platform/net/cookie.h"

namespace platform::threads {
class DispatchQueue;
}

namespace platform::net {

class CookieStorage {
 public:
  // The process-wide store, made once, thread-safely. Any thread.
  static CookieStorage& shared();

  static constexpr std::size_t kMaximumCookiesPerSite = 50;
  static constexpr std::size_t kMaximumCookies = 3000;
  // A file larger than this is no store's (a full store's is under 19 MB:
  // 3000 lines of at most 4 KB of name and value, 1 KB each of domain and
  // path): it is read as empty and set aside, not written over.
  static constexpr std::size_t kMaximumFileBytes = 32u * 1024 * 1024;

  // A store in memory only.
  CookieStorage();
  // A store that keeps its lasting cookies in `file` (read now; written
  // after changes, its folder made as needed).
  explicit CookieStorage(std::string file);
  ~CookieStorage();
  CookieStorage(const CookieStorage&) = delete;
  CookieStorage& operator=(const CookieStorage&) = delete;

  // Writes changes not yet in the file now, and returns once they are there.
  // Any thread.
  void flush();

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
    std::string site;  // cookieSite() of its domain
  };
  // What makes a cookie the same cookie: domain, path and name. Looked up
  // through views of a cookie's own fields, so a lookup copies nothing.
  using Key = std::tuple<std::string, std::string, std::string>;
  using KeyView = std::tuple<std::string_view, std::string_view, std::string_view>;
  struct KeyOrder {
    using is_transparent = void;
    bool operator()(const KeyView& a, const KeyView& b) const { return a < b; }
  };
  static KeyView keyOf(const Cookie& cookie);
  // Whether the change touched a cookie that lasts.
  bool setLocked(const Cookie& cookie, base::Date now);
  // Keeps the caps after a cookie of `site` came; whether a lasting cookie
  // went.
  bool evictLocked(const std::string& site, base::Date now);
  // Removes the cookie stored as `sequence` from every index; whether it
  // lasted.
  bool eraseLocked(std::uint64_t sequence);
  void loadLocked();
  // Marks the file out of date and has it written in the background.
  void saveLocked();
  void writePending();

  mutable std::mutex mutex_;
  // The cookies by sequence, which is storing order (a replacement keeps
  // the sequence of the cookie it replaces), and the indexes that let a
  // full store set, replace and evict without a walk over every cookie.
  std::map<std::uint64_t, Stored> cookies_;
  std::map<Key, std::uint64_t, KeyOrder> byKey_;
  std::map<std::string, std::set<std::uint64_t>> bySite_;
  std::set<std::pair<base::Date, std::uint64_t>> byExpiry_;  // lasting ones
  std::uint64_t nextSequence_ = 0;
  std::string file_;  // empty: memory only
  bool fileOutOfDate_ = false;
  bool writeQueued_ = false;
  // Held while the file is written, so writes land in the order their
  // contents were taken; taken before mutex_, never while holding it.
  std::mutex fileMutex_;
  std::shared_ptr<threads::DispatchQueue> writer_;
};

}  // namespace platform::net

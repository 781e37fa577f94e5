#pragma once

// HTTP cookies: parsing "Set-Cookie" lines for the URL they came from, the
// matching rules for sending them back, and the "Cookie" request header.
//
// A parsed cookie's domain has been checked: a "Domain" attribute must
// domain-match the request host and must not be a public suffix (such a
// cookie is refused, unless the suffix is the host itself, which gives a
// host-only cookie). Cookie is a plain value: any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/date.h"
#include "platform/base/url.h"

namespace platform::net {

class HttpMessage;

// The most bytes of name and value together a cookie may have.
inline constexpr std::size_t kMaximumCookieBytes = 4096;
// The most bytes of a "Path" or "Domain" attribute: longer ones are ignored,
// a longer default path is "/", and a longer host sets no cookie. With the
// name and value cap, this bounds what one cookie takes in the store's file.
inline constexpr std::size_t kMaximumCookieAttributeBytes = 1024;

class Cookie {
 public:
  // The cookie of one "Set-Cookie" value received from `url` at `now`;
  // nullopt when the line is malformed (no "=", empty name, control
  // characters, over 4096 bytes of name and value), the URL has no host (or
  // one over kMaximumCookieAttributeBytes) or is not http(s), the domain is
  // refused, or "Secure" comes over plain http. "Path" and "Domain"
  // attributes over kMaximumCookieAttributeBytes are ignored.
  static std::optional<Cookie> fromSetCookieHeader(std::string_view headerValue, const base::Url& url,
                                                   base::Date now = base::now());

  // The cookies of every "Set-Cookie" field of a response from `url`, in
  // order; refused lines are skipped.
  static std::vector<Cookie> cookiesFromResponse(const HttpMessage& response, const base::Url& url,
                                                 base::Date now = base::now());

  // A cookie read back from storage, held to the rules a "Set-Cookie" line
  // is held to: name and value as a header could give them (no ";", "="
  // in the name, control characters or edge spaces; at most
  // kMaximumCookieBytes together), a domain that is not empty or only dots
  // (one leading dot means a domain cookie) and, for a domain cookie, not a
  // public suffix; a path starting with "/" (empty means "/"); domain and
  // path each at most kMaximumCookieAttributeBytes. The expiry
  // is kept to whole seconds and clamped as a header's is. nullopt when a
  // rule is broken.
  static std::optional<Cookie> fromStoredFields(std::string_view name, std::string_view value, std::string_view domain,
                                                std::string_view path, double expiresSince1970, bool secure,
                                                bool httpOnly, bool hostOnly);

  // A cookie made by hand (tests, stored cookies). `domain` without a
  // leading dot is host-only unless `hostOnly` is false.
  static Cookie make(std::string name, std::string value, std::string domain, std::string path = "/",
                     std::optional<base::Date> expires = std::nullopt, bool secure = false,
                     bool httpOnly = false, bool hostOnly = true);

  const std::string& name() const { return name_; }
  const std::string& value() const { return value_; }
  // Lower case, without a leading dot.
  const std::string& domain() const { return domain_; }
  // True when the cookie goes only to the host that set it (no "Domain").
  bool isHostOnly() const { return hostOnly_; }
  const std::string& path() const { return path_; }
  // From "Max-Age" (which wins) or "Expires"; none for a session cookie.
  const std::optional<base::Date>& expiresDate() const { return expires_; }
  bool isSessionOnly() const { return !expires_.has_value(); }
  bool isSecure() const { return secure_; }
  bool isHttpOnly() const { return httpOnly_; }

  bool isExpired(base::Date now) const { return expires_ && *expires_ <= now; }

  // Whether the cookie is sent with a request to `url` (domain, path and
  // "Secure" only over https; expiry is the store's business).
  bool matchesUrl(const base::Url& url) const;

  // Cookies are the same cookie when domain, path and name are equal.
  friend bool operator==(const Cookie& a, const Cookie& b) {
    return a.domain_ == b.domain_ && a.path_ == b.path_ && a.name_ == b.name_;
  }

 private:
  std::string name_;
  std::string value_;
  std::string domain_;
  std::string path_ = "/";
  std::optional<base::Date> expires_;
  bool secure_ = false;
  bool httpOnly_ = false;
  bool hostOnly_ = true;
};

// The value of the "Cookie" request header for `cookies` in list order:
// "a=1; b=2" (values sent as they are). Empty for an empty list.
std::string cookieHeaderValue(const std::vector<Cookie>& cookies);

// Rules shared with the store, exposed for its tests.
// The default path of a request path: up to, not including, its last "/"
// ("/" when that leaves nothing, more than kMaximumCookieAttributeBytes, or
// the path does not start with "/").
std::string defaultCookiePath(std::string_view requestPath);
// Whether `host` domain-matches `domain` (equal, or ends with "." + domain
// and is not an IP address). Both lower case.
bool cookieDomainMatches(std::string_view host, std::string_view domain);
// The site a cookie domain belongs to: its registrable domain (the public
// suffix and one label more), or the domain itself where there is none (a
// host name without dots, an address). Stores count cookies per site.
std::string cookieSite(std::string_view domain);
// Whether `requestPath` path-matches `cookiePath`.
bool cookiePathMatches(std::string_view requestPath, std::string_view cookiePath);
// The date of an "Expires" attribute, read leniently as browsers do; nullopt
// when no date can be found in it.
std::optional<base::Date> parseCookieDate(std::string_view text);

}  // namespace platform::net

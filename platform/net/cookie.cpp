/*
 * Turns "Set-Cookie" values into Cookie values, reads stored cookie fields back under the same
 * rules, and decides which cookies go with a request. fromSetCookieHeader splits off the
 * name-value pair, then the attributes. It reads dates with parseCookieDate and checks any Domain
 * attribute with cookieDomainMatches and the public suffix list before building a cookie.
 * fromStoredFields applies the same name, domain and path checks to fields read from the store's
 * file. matchesUrl combines the domain and path rules for outgoing requests, and cookieHeaderValue
 * joins the chosen cookies into one header value.
 */
#include "platform/net/cookie.h"

#include <arpa/inet.h>
#include <libpsl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>

#include "platform/base/civil_days.h"
#include "platform/base/strings.h"
#include "platform/net/http_message.h"

namespace platform::net {
namespace {

// Dates are clamped to 2200: far past any cookie's use, and every store and
// file of cookies keeps such dates.
constexpr long long kLatestSeconds = 7258118400LL;  // 2200-01-01

// Built once, on first call, by C++'s one-time static initialization. Callers treat a null list as
// if every domain were a public suffix: domain cookies are then refused, and cookieSite falls back
// to the domain itself.
const psl_ctx_t* publicSuffixList() {
  // The newest of the system list (publicsuffix package) and the library's
  // built-in copy; kept for the life of the process. Reading is thread-safe.
  static const psl_ctx_t* list = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest ? latest : psl_builtin();
  }();
  return list;
}

// Takes IPv4 and IPv6 text, including the bracketed form a URL host uses, so "[::1]" is stripped
// to "::1". The 16-byte buffer holds either kind of address.
bool isIpAddress(std::string_view host) {
  std::string text(host);
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  unsigned char buffer[16];
  return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

// A tab is a control character too: the store's file separates fields
// with tabs, and a cookie must come back from it as it went in.
bool hasControlCharacters(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

std::string_view trimSpaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Name and value as a "Set-Cookie" line can give them: the name ends at the
// first "=", the pair at the first ";", spaces around both are trimmed.
bool nameAndValueAcceptable(std::string_view name, std::string_view value) {
  // fromSetCookieHeader passes values it has already trimmed, so the trim checks always pass
  // there. For raw stored fields they refuse text no header could give, such as a value " x".
  return !name.empty() && name.size() + value.size() <= kMaximumCookieBytes && !hasControlCharacters(name) &&
         !hasControlCharacters(value) && name.find_first_of("=;") == std::string_view::npos &&
         value.find(';') == std::string_view::npos && trimSpaces(name).size() == name.size() &&
         trimSpaces(value).size() == value.size();
}

// Clamps into 0..kLatestSeconds: any later count becomes the cap, and a negative count becomes 0.
base::Date dateFromSeconds(long long seconds) {
  if (seconds > kLatestSeconds) seconds = kLatestSeconds;
  if (seconds < 0) seconds = 0;
  return base::Date(std::chrono::seconds(seconds));
}

bool isDateDelimiter(unsigned char c) {
  return c == 0x09 || (c >= 0x20 && c <= 0x2f) || (c >= 0x3b && c <= 0x40) || (c >= 0x5b && c <= 0x60) ||
         (c >= 0x7b && c <= 0x7e);
}

// 1*maxDigits digits at the start of `token`, followed by anything.
std::optional<int> leadingDigits(std::string_view token, size_t minDigits, size_t maxDigits, size_t* used) {
  // Gives nullopt as soon as a digit would go past maxDigits (e.g. "123" with maxDigits 2), and
  // also for a run shorter than minDigits. With at most four digits, `value` cannot overflow.
  // `used` receives the digit count so callers can look at what follows.
  size_t n = 0;
  int value = 0;
  while (n < token.size() && std::isdigit(static_cast<unsigned char>(token[n]))) {
    if (n == maxDigits) return std::nullopt;
    value = value * 10 + (token[n] - '0');
    ++n;
  }
  if (n < minDigits) return std::nullopt;
  if (used) *used = n;
  return value;
}

}  // namespace

// Each token fills the first empty slot that accepts it, tried as time, day, month, then year; a
// filled slot is never replaced. For "Wed, 09 Jun 2021 10:18:14 GMT": "Wed" and "GMT" fit nothing,
// "09" is the day and "Jun" is month 6. "2021" fails as a day (more than two digits) and becomes
// the year, and "10:18:14" is the time.
std::optional<base::Date> parseCookieDate(std::string_view text) {
  std::optional<int> hour, minute, second, day, month, year;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && isDateDelimiter(static_cast<unsigned char>(text[at]))) ++at;
    size_t end = at;
    while (end < text.size() && !isDateDelimiter(static_cast<unsigned char>(text[end]))) ++end;
    std::string_view token = text.substr(at, end - at);
    at = end;
    if (token.empty()) continue;

    if (!hour) {
      // hms-time: 1*2DIGIT ":" 1*2DIGIT ":" 1*2DIGIT, anything may follow.
      size_t used = 0;
      auto h = leadingDigits(token, 1, 2, &used);
      if (h && used < token.size() && token[used] == ':') {
        std::string_view rest = token.substr(used + 1);
        auto m = leadingDigits(rest, 1, 2, &used);
        if (m && used < rest.size() && rest[used] == ':') {
          auto s = leadingDigits(rest.substr(used + 1), 1, 2, nullptr);
          if (s) {
            hour = h, minute = m, second = s;
            continue;
          }
        }
      }
    }
    if (!day) {
      size_t used = 0;
      auto d = leadingDigits(token, 1, 2, &used);
      // A day is one or two digits followed by a non-digit or by nothing, so "12th" gives day 12.
      if (d && (used == token.size() || !std::isdigit(static_cast<unsigned char>(token[used])))) {
        day = d;
        continue;
      }
    }
    // Only the first three letters count, in any case, so "June" and "JUN" are both month 6.
    if (!month && token.size() >= 3) {
      static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                  "jul", "aug", "sep", "oct", "nov", "dec"};
      const std::string prefix = base::asciiToLower(token.substr(0, 3));
      bool found = false;
      for (size_t i = 0; i < kMonths.size(); ++i) {
        if (prefix == kMonths[i]) {
          month = static_cast<int>(i + 1);
          found = true;
          break;
        }
      }
      if (found) continue;
    }
    if (!year) {
      size_t used = 0;
      // Two to four leading digits: a single digit is never a year.
      auto y = leadingDigits(token, 2, 4, &used);
      if (y) {
        year = y;
        continue;
      }
    }
  }
  if (!hour || !day || !month || !year) return std::nullopt;
  int y = *year;
  // Two-digit years map into 1970–2069: "99" is 1999 and "21" is 2021. A four-digit "0021" also
  // reads as 21 and becomes 2021.
  if (y >= 70 && y <= 99) y += 1900;
  if (y >= 0 && y <= 69) y += 2000;
  // Years before 1601 are refused. Minute and second are always set together with hour, so reading
  // them here needs no check of their own.
  if (*day < 1 || *day > 31 || y < 1601 || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  static constexpr int kDaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The Gregorian leap rule: 2000 is a leap year and 1900 is not, so "29 Feb 1900" is refused.
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (*day > kDaysInMonth[*month - 1] || (*month == 2 && *day == 29 && !leap)) return std::nullopt;
  // Whole days times 86400, plus the time of day. dateFromSeconds then clamps the sum, so any
  // count past kLatestSeconds becomes kLatestSeconds.
  const long long seconds = base::daysFromCivil(y, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) * 86400LL +
                            *hour * 3600LL + *minute * 60LL + *second;
  return dateFromSeconds(seconds);
}

std::string defaultCookiePath(std::string_view requestPath) {
  // For example, "/a/b/c" gives "/a/b", while "/a" (last slash at index 0), "x" and "" all give
  // "/".
  if (requestPath.empty() || requestPath.front() != '/') return "/";
  const size_t last = requestPath.rfind('/');
  if (last == 0 || last > kMaximumCookieAttributeBytes) return "/";
  return std::string(requestPath.substr(0, last));
}

bool cookieDomainMatches(std::string_view host, std::string_view domain) {
  if (domain.empty()) return false;
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.' &&
         !isIpAddress(host);
}

bool cookiePathMatches(std::string_view requestPath, std::string_view cookiePath) {
  // A cookie path "/a" matches "/a" and "/a/b" but not "/ab"; a cookie path "/a/" matches "/a/b".
  if (requestPath.empty()) requestPath = "/";
  if (requestPath == cookiePath) return true;
  if (!requestPath.starts_with(cookiePath)) return false;
  return cookiePath.ends_with('/') || requestPath[cookiePath.size()] == '/';
}

std::optional<Cookie> Cookie::fromSetCookieHeader(std::string_view headerValue, const base::Url& url,
                                                  base::Date now) {
  // Lowercased so it compares equal to the lowercased Domain attribute and to stored domains.
  const std::string host = base::asciiToLower(url.host());
  const bool https = url.scheme() == "https";
  if (host.empty() || host.size() > kMaximumCookieAttributeBytes || (url.scheme() != "http" && !https)) {
    return std::nullopt;
  }

  // Only the text before the first ";" holds the pair; a line with no "=" there sets nothing.
  const size_t semicolon = headerValue.find(';');
  const std::string_view pair = headerValue.substr(0, semicolon);
  const size_t equals = pair.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  // Trimmed before the checks, so " a = 1 " gives name "a" and value "1".
  const std::string_view name = trimSpaces(pair.substr(0, equals));
  const std::string_view value = trimSpaces(pair.substr(equals + 1));
  if (!nameAndValueAcceptable(name, value)) return std::nullopt;

  Cookie cookie;
  cookie.name_ = std::string(name);
  cookie.value_ = std::string(value);
  std::optional<base::Date> expires;
  std::optional<base::Date> maxAge;
  std::string domainAttribute;
  std::string pathAttribute;

  // Attributes are split on ";" and matched by lowercased name; unknown ones are skipped. A later
  // attribute of a kind replaces an earlier one. An unreadable Expires or Max-Age, an empty Domain
  // or an overlong value instead leaves the earlier one in place.
  std::string_view rest = semicolon == std::string_view::npos ? std::string_view() : headerValue.substr(semicolon + 1);
  while (!rest.empty()) {
    const size_t next = rest.find(';');
    std::string_view attribute = rest.substr(0, next);
    rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
    const size_t eq = attribute.find('=');
    const std::string attributeName = base::asciiToLower(trimSpaces(attribute.substr(0, eq)));
    const std::string_view attributeValue =
        eq == std::string_view::npos ? std::string_view() : trimSpaces(attribute.substr(eq + 1));
    // Overlong paths and domains are ignored as if absent: kept, they would
    // let one response fill the store's file many times over.
    const bool overlong = attributeValue.size() > kMaximumCookieAttributeBytes;
    if (attributeName == "expires") {
      if (auto date = parseCookieDate(attributeValue)) expires = date;
    } else if (attributeName == "max-age") {
      std::string_view digits = attributeValue;
      const bool negative = !digits.empty() && digits.front() == '-';
      if (negative) digits.remove_prefix(1);
      // Ignored when anything but digits follows an optional "-", e.g. "+5" or "10s".
      if (digits.empty() || !std::all_of(digits.begin(), digits.end(),
                                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        continue;
      }
      long long seconds = 0;
      // Adding digits stops once the count passes kLatestSeconds, so a very long digit string
      // cannot overflow; the result is clamped anyway.
      for (char c : digits) {
        seconds = seconds * 10 + (c - '0');
        if (seconds > kLatestSeconds) break;
      }
      // "Max-Age=0" or "-5" gives an expiry at 0, which is already past.
      if (negative || seconds == 0) {
        maxAge = dateFromSeconds(0);  // already expired: a deletion
      } else {
        const long long nowSeconds =
            std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
        // The test is written as a subtraction so that now + seconds never overflows. For example,
        // now 1,000,000 and Max-Age 3600 give 1,003,600.
        maxAge = dateFromSeconds(seconds > kLatestSeconds - nowSeconds ? kLatestSeconds : nowSeconds + seconds);
      }
    } else if (attributeName == "domain" && !overlong) {
      std::string_view domain = attributeValue;
      // Only one leading dot is dropped: ".example.com" becomes "example.com".
      if (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
      if (!domain.empty()) domainAttribute = base::asciiToLower(domain);
    } else if (attributeName == "path" && !overlong) {
      // A path not starting with "/" clears any earlier Path, so the default from the request path
      // applies.
      if (!attributeValue.empty() && attributeValue.front() == '/') pathAttribute = std::string(attributeValue);
      else pathAttribute.clear();
    } else if (attributeName == "secure") {
      cookie.secure_ = true;
    } else if (attributeName == "httponly") {
      cookie.httpOnly_ = true;
    }
  }

  // Max-Age wins over Expires whatever their order in the line.
  if (maxAge) cookie.expires_ = maxAge;
  else cookie.expires_ = expires;

  if (domainAttribute.empty()) {
    cookie.domain_ = host;
    cookie.hostOnly_ = true;
  } else {
    // A Domain that the host does not domain-match refuses the whole cookie.
    if (!cookieDomainMatches(host, domainAttribute)) return std::nullopt;
    const psl_ctx_t* list = publicSuffixList();
    const bool publicSuffix = !list || psl_is_public_suffix(list, domainAttribute.c_str());
    // For example, host "example.co.uk" with Domain "co.uk" is refused.
    if (publicSuffix || isIpAddress(host)) {
      // Only the host itself may name its own suffix, and then the cookie
      // stays with that host.
      if (domainAttribute != host) return std::nullopt;
      cookie.domain_ = host;
      cookie.hostOnly_ = true;
    } else {
      cookie.domain_ = domainAttribute;
      cookie.hostOnly_ = false;
    }
  }
  cookie.path_ = pathAttribute.empty() ? defaultCookiePath(url.path()) : pathAttribute;
  // A page over plain http must not plant a cookie that https pages trust.
  if (cookie.secure_ && !https) return std::nullopt;
  return cookie;
}

std::vector<Cookie> Cookie::cookiesFromResponse(const HttpMessage& response, const base::Url& url,
                                                base::Date now) {
  std::vector<Cookie> out;
  // Each field is parsed on its own, in order, and all of them share one `now`.
  for (const std::string& line : response.headerFieldValues("Set-Cookie")) {
    if (auto cookie = fromSetCookieHeader(line, url, now)) out.push_back(std::move(*cookie));
  }
  return out;
}

std::optional<Cookie> Cookie::fromStoredFields(std::string_view name, std::string_view value, std::string_view domain,
                                               std::string_view path, double expiresSince1970, bool secure,
                                               bool httpOnly, bool hostOnly) {
  if (!nameAndValueAcceptable(name, value)) return std::nullopt;
  // A leading dot makes this a domain cookie whatever `hostOnly` said. Only one dot is stripped,
  // so ".." is refused just below.
  if (!domain.empty() && domain.front() == '.') {
    domain.remove_prefix(1);
    hostOnly = false;
  }
  if (domain.empty() || domain.size() > kMaximumCookieAttributeBytes || domain.front() == '.' ||
      hasControlCharacters(domain) || domain.find_first_of(" /;=") != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string lowerDomain = base::asciiToLower(domain);
  // Domain cookies are refused for public suffixes and IP addresses, and refused altogether when
  // no suffix list is loaded; a host-only cookie is kept whatever its domain.
  if (!hostOnly) {
    const psl_ctx_t* list = publicSuffixList();
    if (!list || psl_is_public_suffix(list, lowerDomain.c_str()) || isIpAddress(lowerDomain)) return std::nullopt;
  }
  if (path.empty()) path = "/";
  if (path.front() != '/' || path.size() > kMaximumCookieAttributeBytes || hasControlCharacters(path) ||
      path.find(';') != std::string_view::npos) {
    return std::nullopt;
  }
  // NaN and infinities are refused. Other values are floored and clamped: 1.7 becomes 1, and -3.2
  // becomes 0.
  if (!std::isfinite(expiresSince1970)) return std::nullopt;
  const double clamped = std::clamp(std::floor(expiresSince1970), 0.0, static_cast<double>(kLatestSeconds));
  Cookie cookie;
  cookie.name_ = std::string(name);
  cookie.value_ = std::string(value);
  cookie.domain_ = lowerDomain;
  cookie.path_ = std::string(path);
  cookie.expires_ = dateFromSeconds(static_cast<long long>(clamped));
  cookie.secure_ = secure;
  cookie.httpOnly_ = httpOnly;
  cookie.hostOnly_ = hostOnly;
  return cookie;
}

std::string cookieSite(std::string_view domain) {
  const std::string lower = base::asciiToLower(domain);
  const psl_ctx_t* list = publicSuffixList();
  if (!list || isIpAddress(lower)) return lower;
  const char* registrable = psl_registrable_domain(list, lower.c_str());
  return registrable ? std::string(registrable) : lower;
}

// Takes the fields without the checks of fromStoredFields; it only drops a leading dot, lowercases
// the domain and turns an empty path into "/".
Cookie Cookie::make(std::string name, std::string value, std::string domain, std::string path,
                    std::optional<base::Date> expires, bool secure, bool httpOnly, bool hostOnly) {
  Cookie cookie;
  cookie.name_ = std::move(name);
  cookie.value_ = std::move(value);
  std::string_view d = domain;
  if (!d.empty() && d.front() == '.') {
    d.remove_prefix(1);
    hostOnly = false;
  }
  cookie.domain_ = base::asciiToLower(d);
  cookie.path_ = path.empty() ? std::string("/") : std::move(path);
  cookie.expires_ = expires;
  cookie.secure_ = secure;
  cookie.httpOnly_ = httpOnly;
  cookie.hostOnly_ = hostOnly;
  return cookie;
}

// Schemes other than http and https never match. A host-only cookie needs the exact host, while a
// domain cookie also goes to subdomains.
bool Cookie::matchesUrl(const base::Url& url) const {
  const bool https = url.scheme() == "https";
  if (!https && url.scheme() != "http") return false;
  if (secure_ && !https) return false;
  const std::string host = base::asciiToLower(url.host());
  if (hostOnly_ ? host != domain_ : !cookieDomainMatches(host, domain_)) return false;
  return cookiePathMatches(url.path(), path_);
}

// Names and values are joined as they are, with no quoting or escaping.
std::string cookieHeaderValue(const std::vector<Cookie>& cookies) {
  std::string out;
  for (const Cookie& cookie : cookies) {
    if (!out.empty()) out += "; ";
    out += cookie.name();
    out += '=';
    out += cookie.value();
  }
  return out;
}

}  // namespace platform::net

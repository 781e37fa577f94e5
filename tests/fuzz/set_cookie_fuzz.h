#pragma once

// Feeds arbitrary "Set-Cookie" values to the cookie parser. The input is
// "<url>\n<header value>" (the URL the response came from, then the value);
// without a newline the whole input is the value, from a fixed http URL. A
// cookie that is accepted must keep the promises the cookie store relies on.
// Shared by the libFuzzer target and the replay test.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/strings.h"
#include "platform/net/cookie.h"
#include "tests/fuzz/harness_check.h"

namespace courier::fuzz {

inline void exerciseSetCookieParser(const std::uint8_t* data, std::size_t size) {
  using namespace platform;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view urlText = "http://www.example.com/shop/basket";
  if (const auto newline = input.find('\n'); newline != std::string_view::npos) {
    urlText = input.substr(0, newline);
    input.remove_prefix(newline + 1);
  }
  const auto url = base::Url::parse(urlText);
  if (!url) return;
  // 2026-01-01 UTC: a fixed "now" keeps every run of an input the same.
  const base::Date now{std::chrono::seconds(1767225600)};

  (void)net::parseCookieDate(input);
  const auto cookie = net::Cookie::fromSetCookieHeader(input, *url, now);
  if (!cookie) return;

  require(!cookie->name().empty(), "a cookie without a name was accepted");
  require(cookie->name().size() + cookie->value().size() <= 4096, "an oversized cookie was accepted");
  for (unsigned char c : cookie->name() + cookie->value()) {
    require(c >= 0x20 || c == '\t', "a control character got into a cookie");
    require(c != 0x7f, "a control character got into a cookie");
  }
  const std::string host = base::asciiToLower(url->host());
  // Only a host-only cookie of a host that itself starts with a dot keeps one.
  require(!cookie->domain().empty() && (cookie->domain().front() != '.' || cookie->domain() == host),
          "cookie domain not normalised");
  require(cookie->isHostOnly() ? cookie->domain() == host : net::cookieDomainMatches(host, cookie->domain()),
          "a cookie was accepted for a domain its URL is not in");
  require(!cookie->path().empty() && cookie->path().front() == '/', "cookie path is not absolute");
  require(!cookie->isSecure() || url->scheme() == "https", "plain http set a secure cookie");
  if (cookie->expiresDate()) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(cookie->expiresDate()->time_since_epoch()).count();
    require(seconds >= 0 && seconds <= 7258118400LL, "cookie expiry outside the clamped range");
  }
  (void)cookie->matchesUrl(*url);
  (void)net::cookieHeaderValue({*cookie});
}

}  // namespace courier::fuzz

#include "platform/net/cookie_file.h"

#include <chrono>
#include <cstdlib>

#include "platform/base/strings.h"

namespace platform::net {
namespace {

constexpr std::string_view kCookieFileMagic = "courier-cookies 1";

std::string cookieLine(const Cookie& cookie) {
  std::string flags;
  if (cookie.isSecure()) flags += 's';
  if (cookie.isHttpOnly()) flags += 'h';
  if (cookie.isHostOnly()) flags += 'o';
  const auto seconds =
      std::chrono::floor<std::chrono::seconds>(cookie.expiresDate()->time_since_epoch()).count();
  return cookie.name() + '\t' + cookie.value() + '\t' + cookie.domain() + '\t' + cookie.path() + '\t' +
         std::to_string(seconds) + '\t' + flags;
}

std::optional<Cookie> cookieFromLine(std::string_view line) {
  const std::vector<std::string> fields = base::split(line, "\t");
  if (fields.size() != 6) return std::nullopt;
  // Earlier files kept fractions of a second.
  const std::string& expiry = fields[4];
  char* end = nullptr;
  const double expires = std::strtod(expiry.c_str(), &end);
  if (expiry.empty() || end != expiry.c_str() + expiry.size()) return std::nullopt;
  const std::string& flags = fields[5];
  if (flags.find_first_not_of("sho") != std::string::npos) return std::nullopt;
  return Cookie::fromStoredFields(fields[0], fields[1], fields[2], fields[3], expires,
                                  flags.find('s') != std::string::npos, flags.find('h') != std::string::npos,
                                  flags.find('o') != std::string::npos);
}

}  // namespace

std::string cookieFileText(const std::vector<Cookie>& cookies) {
  std::string out(kCookieFileMagic);
  out += '\n';
  for (const Cookie& cookie : cookies) {
    if (cookie.isSessionOnly()) continue;
    out += cookieLine(cookie);
    out += '\n';
  }
  return out;
}

std::vector<Cookie> cookiesFromFileText(std::string_view text) {
  std::vector<Cookie> out;
  std::size_t eol = text.find('\n');
  if (text.substr(0, eol) != kCookieFileMagic) return out;
  while (eol != std::string_view::npos) {
    text.remove_prefix(eol + 1);
    eol = text.find('\n');
    if (auto cookie = cookieFromLine(text.substr(0, eol))) out.push_back(std::move(*cookie));
  }
  return out;
}

}  // namespace platform::net

/*
 * Writes cookies that have an expiry as tab-separated lines under a fixed first line, and reads
 * such text back. Each line's fields pass through Cookie::fromStoredFields, so a bad line is
 * dropped on its own without spoiling the rest.
 */
#include "platform/net/cookie_file.h"

#include <array>
#include <chrono>
#include <cstdlib>

namespace platform::net {
namespace {

constexpr std::string_view kCookieFileMagic = "courier-cookies 1";

// Needs a cookie with an expiry: cookieFileText skips session cookies. The expiry is floored to
// whole seconds.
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
  // Exactly six fields, read in place: a file may hold thousands of lines.
  std::array<std::string_view, 6> fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::size_t tab = line.find('\t');
    // Each of the first five fields must end in a tab and the sixth must not, so a line with six
    // tabs is refused. An empty flag field is valid.
    if ((tab == std::string_view::npos) != (i + 1 == fields.size())) return std::nullopt;
    fields[i] = line.substr(0, tab);
    line.remove_prefix(tab == std::string_view::npos ? line.size() : tab + 1);
  }
  // Earlier files kept fractions of a second.
  const std::string expiry(fields[4]);
  char* end = nullptr;
  const double expires = std::strtod(expiry.c_str(), &end);
  // The whole field must be a number; strtod also reads "inf", which fromStoredFields then
  // refuses.
  if (expiry.empty() || end != expiry.c_str() + expiry.size()) return std::nullopt;
  const std::string_view flags = fields[5];
  // Only s, h and o, in any order and possibly repeated.
  if (flags.find_first_not_of("sho") != std::string_view::npos) return std::nullopt;
  return Cookie::fromStoredFields(fields[0], fields[1], fields[2], fields[3], expires,
                                  flags.find('s') != std::string_view::npos, flags.find('h') != std::string_view::npos,
                                  flags.find('o') != std::string_view::npos);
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
    // A trailing newline leaves an empty last line, which fails the six-field check and is
    // skipped.
    if (auto cookie = cookieFromLine(text.substr(0, eol))) out.push_back(std::move(*cookie));
  }
  return out;
}

}  // namespace platform::net

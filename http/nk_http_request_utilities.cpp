// The class's utility operations: MIME types, base64, HTTP dates, expiry,
// and the parts of a Content-Type.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "http/nk_http_request.h"
#include "http/nk_http_types.h"
#include "platform/base/base64.h"
#include "platform/base/date.h"
#include "platform/base/file_manager.h"
#include "platform/base/strings.h"
#include "platform/net/http_message.h"
#include "platform/net/mime_types.h"

namespace courier::http {

// Orders as a byte-wise compare of ASCII-folded names: the order tolower
// gives in the "C" locale, without its call per character, and one that no
// locale change can alter under a live map.
bool NKCaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const noexcept {
  // Only the shared prefix is scanned. If it matches under folding, the shorter name sorts first,
  // so "Accept" comes before "accept-encoding".
  const std::size_t common = std::min(a.size(), b.size());
  std::size_t i = 0;
  // Names in one map often share a prefix ("Content-", "Access-Control-"):
  // equal words are skipped eight bytes at a time.
  for (; i + 8 <= common; i += 8) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    // memcpy reads without alignment needs. Words equal in raw bytes are equal under folding too,
    // so skipping them is exact. A differing word breaks out and is rescanned byte by byte from i
    // below.
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) break;
  }
  for (; i < common; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    // Equal raw bytes need no folding. Only differing bytes pay for asciiFold; 'c' against 'C'
    // folds equal and the scan continues.
    if (x == y) continue;
    const unsigned char foldedX = platform::net::asciiFold(x);
    const unsigned char foldedY = platform::net::asciiFold(y);
    if (foldedX != foldedY) return foldedX < foldedY;
  }
  return a.size() < b.size();
}

namespace {

// Strips characters that isspace accepts from both ends. The cast to unsigned char keeps bytes
// above 127 valid for isspace. Empty or all-space input gives an empty string.
std::string trimmed(std::string_view text) {
  std::size_t start = 0;
  std::size_t end = text.size();
  while (start < end && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return std::string(text.substr(start, end - start));
}

}  // namespace

// Answers nullopt when no file exists at the path. Otherwise it answers what mimeTypeForPath
// derives from the path.
std::optional<std::string> NKHTTPRequest::mimeTypeForFileAtPath(const std::string& path) {
  if (!platform::base::FileManager::fileExists(path)) return std::nullopt;
  return platform::net::mimeTypeForPath(path);
}

std::string NKHTTPRequest::base64forData(std::string_view data) { return platform::base::base64Encode(data); }

std::optional<platform::base::Date> NKHTTPRequest::dateFromRFC1123String(std::string_view text) {
  std::string pattern;
  // The pattern follows the text's shape: a comma adds the weekday, and exactly two colons add
  // seconds. With both, the pattern is "EEE, dd MMM yyyy HH:mm:ss z"; with neither, it is "dd MMM
  // yyyy HH:mm z".
  if (text.find(',') != std::string_view::npos) pattern += "EEE, ";
  pattern += "dd MMM yyyy HH:mm";
  if (std::count(text.begin(), text.end(), ':') == 2) pattern += ":ss";
  pattern += " z";
  // en_US_POSIX keeps English month and day names whatever the user's locale.
  platform::base::DateFormatter formatter(pattern, "en_US_POSIX");
  return formatter.dateFromString(text);
}

// A maxAge of 0 means none was given: Cache-Control's max-age is tried first, then Expires.
// Missing response headers become an empty dictionary, so both lookups miss and the answer is
// nullopt.
std::optional<platform::base::Date> NKHTTPRequest::expiryDateForRequest(NKHTTPRequest& request, double maxAge) {
  auto headers = request.responseHeaders().value_or(NKHeaderDictionary{});
  if (maxAge == 0) {
    auto it = headers.find("Cache-Control");
    if (it != headers.end()) {
      std::string value = it->second;
      // Lowercased so that "Max-Age" matches too.
      std::transform(value.begin(), value.end(), value.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      auto at = value.find("max-age");
      if (at != std::string::npos) {
        // "max-age", an optional "=", then the number of seconds (never a
        // number of some later directive).
        at += 7;
        while (at < value.size() && value[at] == ' ') ++at;
        if (at < value.size() && value[at] == '=') ++at;
        // strtod takes the leading number: "max-age=3600, public" gives 3600. Text that is not a
        // number gives 0, which falls through to Expires.
        maxAge = std::strtod(value.c_str() + at, nullptr);
      }
    }
  }
  if (maxAge == 0) {
    auto it = headers.find("Expires");
    if (it == headers.end()) return std::nullopt;
    return dateFromRFC1123String(it->second);
  }
  // A nonzero age gives now plus maxAge seconds; a negative age gives a past date.
  return platform::base::dateByAddingTimeInterval(platform::base::now(), maxAge);
}

void NKHTTPRequest::parseMimeType(std::string* mimeType, platform::base::Encoding* encoding,
                                  std::optional<std::string_view> contentType) {
  if (!contentType) return;
  std::string_view text = *contentType;
  std::size_t semicolon = text.find(';');
  std::string_view type = text.substr(0, semicolon);
  // "text/html; charset=\"utf-8\"" sets the type to "text/html" and, when the name is known, the
  // encoding. Without ';', or with nothing before it, the whole trimmed text becomes the type.
  if (!type.empty() && semicolon != std::string_view::npos) {
    if (mimeType) *mimeType = trimmed(type);
    // The search starts at the semicolon so that only parameters are matched, and the match is
    // case-sensitive.
    std::size_t charset = text.find("charset=", semicolon);
    if (charset != std::string_view::npos) {
      std::size_t start = charset + 8;
      std::size_t end = text.find(';', start);
      std::string name = trimmed(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
      if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
      // An unknown charset name or a null output leaves *encoding untouched.
      if (auto known = platform::base::encodingFromIanaCharsetName(name); known && encoding) *encoding = *known;
    }
  } else if (mimeType) {
    *mimeType = trimmed(text);
  }
}

}  // namespace courier::http

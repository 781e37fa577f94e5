/*
 * Builds the cache key and file name for a request, writes a kept response as one block of bytes,
 * and reads such a block back. The writer emits a fixed sequence of newline-ended lines followed
 * by the raw body, and the reader consumes the same lines in the same order. Any mismatch makes
 * the reader return nullopt rather than a partial response.
 */
#include "platform/net/url_cache_file.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/base/digest_hex.h"
#include "platform/base/strings.h"

namespace platform::net {
namespace {

// The first line must equal this text exactly, so a file in any other format is refused.
constexpr std::string_view kCacheFileMagic = "courier-url-cache 1";

}  // namespace

std::string urlCacheKey(const URLRequest& request) {
  std::string url = request.url().absoluteString();
  if (const size_t hash = url.find('#'); hash != std::string::npos) url.resize(hash);
  return url;
}

std::string urlCacheFileName(const std::string& key) { return base::sha256Hex(key); }

// Only names of exactly 64 lowercase hex characters pass; anything else in the folder counts as a
// leftover.
bool isUrlCacheFileName(std::string_view name) {
  return name.size() == 64 &&
         std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string serialiseCachedResponse(const std::string& key, const URLResponse& response, std::string_view data, base::Date storedAt) {
  std::ostringstream out;
  // This line order must match the order of the reader's line() calls.
  out << kCacheFileMagic << '\n' << key << '\n' << response.statusCode() << '\n';
  out << std::to_string(base::timeIntervalSince1970(storedAt)) << '\n';
  std::vector<HttpHeaderField> fields;
  for (const HttpHeaderField& field : response.allHeaderFields()) {
    const std::string name = base::asciiToLower(field.name);
    // The body is kept inflated and whole.
    if (name == "content-encoding" || name == "content-length" || name == "transfer-encoding") continue;
    // Each field takes one line, so a value holding CR or LF would shift every later line; such
    // fields are skipped.
    if (field.value.find_first_of("\r\n") != std::string::npos) continue;
    fields.push_back(field);
  }
  // Added after the filtering, so the kept head always carries exactly one Content-Length, equal
  // to the kept body's size.
  fields.push_back({"Content-Length", std::to_string(data.size())});
  out << data.size() << '\n' << fields.size() << '\n';
  for (const HttpHeaderField& field : fields) out << field.name << ": " << field.value << '\n';
  out << data;
  return out.str();
}

std::optional<CachedURLResponse> deserialiseCachedResponse(const std::string& key, const std::string& bytes) {
  std::size_t position = 0;
  auto line = [&]() -> std::optional<std::string> {
    const size_t end = bytes.find('\n', position);
    if (end == std::string::npos) return std::nullopt;
    std::string text = bytes.substr(position, end - position);
    position = end + 1;
    return text;
  };
  auto magic = line();
  auto url = line();
  auto status = line();
  auto stored = line();
  auto length = line();
  auto count = line();
  // Checking only `count` is enough: a failed line() leaves `position` unchanged, so once one call
  // fails, every later call fails too.
  if (!count || *magic != kCacheFileMagic || *url != key) return std::nullopt;
  auto statusCode = base::parseInteger(*status);
  auto bodyLength = base::parseInteger(*length);
  auto fieldCount = base::parseInteger(*count);
  char* end = nullptr;
  // strtod leaves `end` at the start when no number is parsed, which the check below rejects.
  const double storedSeconds = std::strtod(stored->c_str(), &end);
  if (!statusCode || *statusCode < 100 || *statusCode > 999 || !bodyLength || *bodyLength < 0 || !fieldCount ||
      *fieldCount < 0 || *fieldCount > 1000 || end == stored->c_str()) {
    return std::nullopt;
  }
  auto head = HttpMessage::createResponse(static_cast<int>(*statusCode), "", kHTTPVersion1_1);
  if (!head) return std::nullopt;
  for (long long i = 0; i < *fieldCount; ++i) {
    auto field = line();
    if (!field) return std::nullopt;
    const size_t colon = field->find(": ");
    if (colon == std::string::npos || !head->setHeaderFieldValue(field->substr(0, colon), field->substr(colon + 2))) {
      return std::nullopt;
    }
  }
  // The rest of the bytes must match the recorded length exactly, so a file cut short or with
  // extra bytes is refused.
  if (bytes.size() - position != static_cast<std::size_t>(*bodyLength)) return std::nullopt;
  auto parsedUrl = base::Url::parse(key);
  if (!parsedUrl) return std::nullopt;
  return CachedURLResponse{URLResponse(*parsedUrl, *head), bytes.substr(position),
                           base::dateFromTimeIntervalSince1970(storedSeconds)};
}

}  // namespace platform::net

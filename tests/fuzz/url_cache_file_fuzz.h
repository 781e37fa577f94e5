#pragma once

// Feeds arbitrary bytes to the URL cache's file reader, as the file of the
// URL its second line names, and what it accepts to the cache rules. An
// accepted file must write again to a file that reads back the same, and
// the rules must give an answer for any dates it holds. Shared by the
// libFuzzer target and the replay test.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/net/http_cache_rules.h"
#include "platform/net/url_cache_file.h"
#include "tests/fuzz/harness_check.h"

namespace courier::fuzz {

inline constexpr std::size_t kMaxUrlCacheFuzzInput = 64 * 1024;

inline void exerciseUrlCacheFile(const std::uint8_t* data, std::size_t size) {
  using namespace platform;
  using namespace platform::net;
  if (size > kMaxUrlCacheFuzzInput) return;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // The key the file is read for: its own URL line, so that the fuzzer
  // reaches the rest of the file.
  const std::size_t first = bytes.find('\n');
  const std::size_t second = first == std::string::npos ? std::string::npos : bytes.find('\n', first + 1);
  const std::string key = second == std::string::npos ? std::string() : bytes.substr(first + 1, second - first - 1);
  auto cached = deserialiseCachedResponse(key, bytes);
  if (!cached) return;

  const URLRequest request(cached->response.url());
  const base::Date now = base::now();
  for (base::Date at : {cached->storedAt, now, now + std::chrono::hours(24 * 365 * 200)}) {
    const CacheUse use = cacheUse(request, cached->response, cached->storedAt, at);
    require(use == CacheUse::kLoad || use == CacheUse::kRevalidate || use == CacheUse::kUseStored,
            "the cache rules gave no answer");
  }
  const double lifetime = freshnessLifetime(cached->response);
  require(lifetime >= 0 && lifetime == lifetime, "a freshness lifetime below zero or not a number");
  (void)responseIsStorable(cached->response);
  (void)validatorFields(cached->response);

  const std::string written = serialiseCachedResponse(key, cached->response, cached->data, cached->storedAt);
  auto reread = deserialiseCachedResponse(key, written);
  require(reread.has_value(), "a cache file written again does not read back");
  require(reread->data == cached->data, "a cache file written again holds another body");
  require(reread->response.statusCode() == cached->response.statusCode(), "a cache file changed its status");
  require(serialiseCachedResponse(key, reread->response, reread->data, cached->storedAt) == written,
          "a cache file written again holds other fields");
  // The stored time goes through text in seconds: kept to well within a
  // millisecond.
  const auto drift = reread->storedAt > cached->storedAt ? reread->storedAt - cached->storedAt
                                                         : cached->storedAt - reread->storedAt;
  require(drift < std::chrono::milliseconds(1), "a cache file written again moved its stored time");
}

}  // namespace courier::fuzz

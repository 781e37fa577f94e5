// The cache rules with dates a server controls: freshness is worked out in
// seconds, so dates centuries apart neither overflow nor turn a stale
// response fresh.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/net/http_cache_rules.h"
#include "platform/net/http_message.h"

namespace platform::net {
namespace {

// Builds a 200 response for a fixed URL carrying the given header fields, standing in for a stored
// response.
URLResponse responseWith(const std::vector<std::pair<const char*, const char*>>& fields) {
  auto head = HttpMessage::createResponse(200, "OK", kHTTPVersion1_1);
  for (const auto& [name, value] : fields) head->setHeaderFieldValue(name, value);
  return URLResponse(*base::Url::parse("http://127.0.0.1/tile.png"), *head);
}

TEST(HttpCacheRules, DatesCenturiesApartAreWorkedOutInSeconds) {
  // 86400 seconds. In the second case it is the expected lifetime even though the two dates are
  // 1187 years apart.
  constexpr double kDay = 24 * 60 * 60;
  const struct {
    const char* name;
    std::vector<std::pair<const char*, const char*>> fields;
    double lifetime;
    CacheUse use;
  } cases[] = {
      {"expires long before its date",
       {{"Date", "Wed, 01 Jan 2200 00:00:00 GMT"}, {"Expires", "Thu, 01 Jan 1013 00:00:00 GMT"}},
       0,
       CacheUse::kLoad},
      {"modified long before its date",
       {{"Date", "Wed, 01 Jan 2200 00:00:00 GMT"}, {"Last-Modified", "Thu, 01 Jan 1013 00:00:00 GMT"}},
       kDay,
       CacheUse::kUseStored},
      {"dated long ago, fresh for an hour after",
       {{"Date", "Thu, 01 Jan 1013 00:00:00 GMT"}, {"Cache-Control", "max-age=3600"}},
       3600,
       CacheUse::kLoad},
  };
  const URLRequest request(*base::Url::parse("http://127.0.0.1/tile.png"));
  // The same instant is passed as both times, so in the third case the age is about a thousand
  // years, far past its 3600 seconds.
  const base::Date now = base::now();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const URLResponse stored = responseWith(c.fields);
    EXPECT_EQ(freshnessLifetime(stored), c.lifetime);
    EXPECT_EQ(cacheUse(request, stored, now, now), c.use);
  }
}

}  // namespace
}  // namespace platform::net

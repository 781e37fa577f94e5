#pragma once

// When a stored response may answer a request, and which responses may be
// stored: the rules of a private HTTP cache (RFC 9111) as far as a URL
// connection under the default cache policy needs them. Pure functions: any
// thread.

#include <optional>
#include <string>
#include <vector>

#include "platform/base/date.h"
#include "platform/net/url_request.h"

namespace platform::net {

// What to do with a stored response for a request.
enum class CacheUse {
  kLoad,        // ask the server as if nothing were stored
  kRevalidate,  // ask the server whether the stored one still holds
  kUseStored,   // answer from the store without the network
};

// Whether the request may be answered from, or stored into, the cache: GET
// without "no-store", a body, or a "Range".
bool requestIsCacheable(const URLRequest& request);
// Whether the response to such a request may be stored: 200 or 203, without
// "no-store", without "Vary" other than Accept-Encoding, and either fresh for
// a while or with a validator (ETag, Last-Modified) to ask again with.
bool responseIsStorable(const URLResponse& response);
// Seconds the response stays fresh after it was made: max-age, else Expires
// minus Date, else a tenth of the time since Last-Modified (a day at most),
// else 0.
double freshnessLifetime(const URLResponse& response);
// What the stored response (stored at `storedAt`) is good for at `now`.
CacheUse cacheUse(const URLRequest& request, const URLResponse& stored, base::Date storedAt, base::Date now);
// The fields that ask whether `stored` still holds ("If-None-Match",
// "If-Modified-Since").
std::vector<HttpHeaderField> validatorFields(const URLResponse& stored);
// The stored head's fields refreshed by a 304's (the body's own fields kept).
std::vector<HttpHeaderField> fieldsAfterNotModified(const std::vector<HttpHeaderField>& stored,
                                                    const std::vector<HttpHeaderField>& notModified);

}  // namespace platform::net

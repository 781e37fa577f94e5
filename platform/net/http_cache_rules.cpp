/*
 * Decides from header fields whether a GET is answered from a stored response, revalidated, or
 * loaded again. requestIsCacheable and responseIsStorable gate what may leave and enter the store.
 * freshnessLifetime takes its seconds from Cache-Control max-age, else Expires minus Date, else a
 * tenth of Date minus Last-Modified capped at a day; cacheUse compares the stored response's age
 * against it. validatorFields and fieldsAfterNotModified build the conditional request and merge a
 * 304's fields into the stored ones.
 */
#include "platform/net/http_cache_rules.h"

#include <algorithm>
#include <chrono>

#include "platform/base/strings.h"

namespace platform::net {
namespace {

// One day: the cap on the Last-Modified heuristic.
constexpr double kMaximumHeuristicSeconds = 24 * 60 * 60;

// The directives of a Cache-Control value, lower-cased: "name" or
// "name=value" (quotes dropped).
struct Directives {
  std::vector<std::pair<std::string, std::string>> items;
  bool has(std::string_view name) const {
    return std::any_of(items.begin(), items.end(), [&](const auto& item) { return item.first == name; });
  }
  // Only the first directive of a name counts. A negative or unreadable value yields 0, not
  // nullopt, so "max-age=abc" makes a response stale at once instead of falling through to
  // Expires.
  std::optional<double> seconds(std::string_view name) const {
    for (const auto& [key, value] : items) {
      if (key != name) continue;
      auto number = base::parseInteger(value);
      if (number && *number >= 0) return static_cast<double>(*number);
      return 0.0;  // an unreadable age is no freshness at all
    }
    return std::nullopt;
  }
};

// An absent field gives no directives. For example `Max-Age = "60", no-store` gives ("max-age",
// "60") and ("no-store", ""): the name is trimmed and lower-cased, while the argument only loses
// its whitespace and surrounding quotes.
Directives directivesOf(const std::optional<std::string>& value) {
  Directives out;
  if (!value) return out;
  for (const std::string& piece : base::split(*value, ",")) {
    std::string item = base::trimWhitespace(piece);
    if (item.empty()) continue;
    const size_t equals = item.find('=');
    std::string name = base::asciiToLower(base::trimWhitespace(item.substr(0, equals)));
    std::string argument;
    if (equals != std::string::npos) {
      argument = base::trimWhitespace(item.substr(equals + 1));
      if (argument.size() >= 2 && argument.front() == '"' && argument.back() == '"') {
        argument = argument.substr(1, argument.size() - 2);
      }
    }
    out.items.emplace_back(std::move(name), std::move(argument));
  }
  return out;
}

std::optional<base::Date> dateField(const URLResponse& response, std::string_view name) {
  auto value = response.valueForHTTPHeaderField(name);
  if (!value) return std::nullopt;
  return base::parseHttpDate(*value);
}

// Each date in seconds first: dates a server may send can lie further apart
// than a difference of the clock's ticks can hold (one in year 0, one pinned
// at the clock's far end), and a wrapped difference would make a stale
// response fresh.
double secondsBetween(base::Date from, base::Date to) {
  using Seconds = std::chrono::duration<double>;
  return std::chrono::duration_cast<Seconds>(to.time_since_epoch()).count() -
         std::chrono::duration_cast<Seconds>(from.time_since_epoch()).count();
}

bool requestSaysNoCache(const URLRequest& request) {
  const Directives directives = directivesOf(request.valueForHTTPHeaderField("Cache-Control"));
  if (directives.has("no-cache")) return true;
  if (auto age = directives.seconds("max-age"); age && *age == 0) return true;
  auto pragma = request.valueForHTTPHeaderField("Pragma");
  return pragma && base::asciiToLower(*pragma).find("no-cache") != std::string::npos;
}

}  // namespace

bool requestIsCacheable(const URLRequest& request) {
  // Only a bodiless GET over http or https, without Range and without no-store, may use the store.
  if (request.httpMethod() != "GET" || !request.httpBody().empty()) return false;
  if (request.valueForHTTPHeaderField("Range")) return false;
  const std::string& scheme = request.url().scheme();
  if (scheme != "http" && scheme != "https") return false;
  return !directivesOf(request.valueForHTTPHeaderField("Cache-Control")).has("no-store");
}

bool responseIsStorable(const URLResponse& response) {
  if (response.statusCode() != 200 && response.statusCode() != 203) return false;
  const Directives directives = directivesOf(response.valueForHTTPHeaderField("Cache-Control"));
  if (directives.has("no-store")) return false;
  // A Vary naming any field other than Accept-Encoding, "*" included, keeps the response out.
  if (auto vary = response.valueForHTTPHeaderField("Vary")) {
    for (const std::string& name : base::split(*vary, ",")) {
      const std::string field = base::asciiToLower(base::trimWhitespace(name));
      if (!field.empty() && field != "accept-encoding") return false;
    }
  }
  const bool validator = response.valueForHTTPHeaderField("ETag") || response.valueForHTTPHeaderField("Last-Modified");
  // Without ETag or Last-Modified, a response is worth storing only if it is fresh for some time,
  // since it could never be revalidated.
  return validator || freshnessLifetime(response) > 0;
}

double freshnessLifetime(const URLResponse& response) {
  const Directives directives = directivesOf(response.valueForHTTPHeaderField("Cache-Control"));
  // Zero lifetime: every use of the stored copy goes through revalidation, or a full load without
  // a validator.
  if (directives.has("no-cache")) return 0;
  if (auto age = directives.seconds("max-age")) return *age;
  const auto date = dateField(response, "Date");
  // An Expires field that is present but unreadable, or any Expires without a readable Date, gives
  // 0 rather than the heuristic. For example, Date 12:00 and Expires 12:10 give 600 seconds.
  if (response.valueForHTTPHeaderField("Expires")) {
    const auto expires = dateField(response, "Expires");  // an unreadable date is in the past
    if (!expires || !date) return 0;
    return std::max(0.0, secondsBetween(*date, *expires));
  }
  const auto modified = dateField(response, "Last-Modified");
  // For example, Last-Modified one day before Date gives 8640 seconds; ten days before reaches the
  // 86400 cap exactly; anything older stays at 86400.
  if (date && modified) return std::clamp(secondsBetween(*modified, *date) / 10, 0.0, kMaximumHeuristicSeconds);
  return 0;
}

CacheUse cacheUse(const URLRequest& request, const URLResponse& stored, base::Date storedAt, base::Date now) {
  if (!requestIsCacheable(request)) return CacheUse::kLoad;
  const bool validator = stored.valueForHTTPHeaderField("ETag") || stored.valueForHTTPHeaderField("Last-Modified");
  if (requestSaysNoCache(request)) return validator ? CacheUse::kRevalidate : CacheUse::kLoad;
  // The age it had when stored (its Age field, or how late it came after
  // its Date) plus the time it has been kept.
  double age = std::max(0.0, secondsBetween(storedAt, now));
  // For example, a response stored 100 s ago with "Age: 30" is 130 s old, and so stale against
  // max-age=120. An Age of 0 or an unreadable Age adds nothing and also skips the Date fallback.
  // Without Age, a Date 5 s before storedAt adds 5.
  if (auto ageField = stored.valueForHTTPHeaderField("Age")) {
    if (auto seconds = base::parseInteger(base::trimWhitespace(*ageField)); seconds && *seconds > 0) {
      age += static_cast<double>(*seconds);
    }
  } else if (auto date = dateField(stored, "Date")) {
    age += std::max(0.0, secondsBetween(*date, storedAt));
  }
  // Fresh only strictly below the lifetime, so a lifetime of 0 is never fresh.
  if (age < freshnessLifetime(stored)) return CacheUse::kUseStored;
  return validator ? CacheUse::kRevalidate : CacheUse::kLoad;
}

std::vector<HttpHeaderField> validatorFields(const URLResponse& stored) {
  std::vector<HttpHeaderField> fields;
  // The stored values are sent back verbatim, so the ETag's quotes and weak prefix stay intact.
  if (auto tag = stored.valueForHTTPHeaderField("ETag")) fields.push_back({"If-None-Match", *tag});
  if (auto modified = stored.valueForHTTPHeaderField("Last-Modified")) fields.push_back({"If-Modified-Since", *modified});
  return fields;
}

// Names are compared without regard to case. A 304 field overwrites the first stored field of that
// name (later duplicates stay) or is appended. The listed body fields keep their stored values,
// since a 304 carries no body.
std::vector<HttpHeaderField> fieldsAfterNotModified(const std::vector<HttpHeaderField>& stored,
                                                    const std::vector<HttpHeaderField>& notModified) {
  // These describe the stored body, which a 304 does not send.
  auto describesBody = [](std::string_view name) {
    for (std::string_view kept : {"content-length", "content-encoding", "transfer-encoding", "content-range"}) {
      if (base::asciiToLower(name) == kept) return true;
    }
    return false;
  };
  std::vector<HttpHeaderField> out = stored;
  for (const HttpHeaderField& field : notModified) {
    if (describesBody(field.name)) continue;
    auto same = std::find_if(out.begin(), out.end(), [&](const HttpHeaderField& existing) {
      return base::asciiToLower(existing.name) == base::asciiToLower(field.name);
    });
    if (same != out.end()) {
      same->value = field.value;
    } else {
      out.push_back(field);
    }
  }
  return out;
}

}  // namespace platform::net

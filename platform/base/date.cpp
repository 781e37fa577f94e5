/*
 * Implements points in time, time zones, calendar fields and ICU-backed formatting over a
 * microsecond Date. Conversions from seconds clamp NaN and out-of-range input, and every ICU call
 * goes through UDate milliseconds by way of toUDate() and fromUDate(). TimeZone holds only an id;
 * each offset or calendar query builds a fresh ICU zone and Gregorian calendar from it.
 * DateFormatter keeps pattern, locale and zone and builds its ICU formatter lazily in engine();
 * each setter and copy-assignment drops the engine so the next format or parse rebuilds it from
 * the new settings.
 */
#include "platform/base/date.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <cstdlib>
#include <mutex>

#include "platform/base/time_source.h"

namespace platform::base {
namespace {

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// UDate is milliseconds since 1970 as a double, reached through seconds: 1.5 s becomes 1500.0 ms
// and back.
UDate toUDate(Date date) { return timeIntervalSince1970(date) * 1000.0; }
Date fromUDate(UDate millis) { return dateFromTimeIntervalSince1970(millis / 1000.0); }

std::unique_ptr<icu::TimeZone> icuZone(const TimeZone& zone) {
  return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(unicode(zone.name())));
}

// A Gregorian calendar in the zone (ICU would pick a locale's own calendar
// otherwise).
std::unique_ptr<icu::Calendar> calendarIn(const TimeZone& zone) {
  UErrorCode status = U_ZERO_ERROR;
  // The calendar takes ownership of the zone, hence release(); on failure callers get nullptr and
  // return their zero defaults.
  auto calendar = std::make_unique<icu::GregorianCalendar>(icuZone(zone).release(), icu::Locale::getRoot(), status);
  if (U_FAILURE(status)) return nullptr;
  return calendar;
}

}  // namespace

// ---- points in time ----------------------------------------------------------

Date now() { return dateFromTimeIntervalSince1970(currentTimeSince1970()); }

Date dateFromTimeIntervalSince1970(double seconds) {
  // A Date counts microseconds in 64 bits: about +-292,000 years around 1970.
  constexpr double kLimit = 9.2e12;
  // NaN maps to the epoch and larger magnitudes clamp to the limit, so the cast below stays inside
  // 64-bit microseconds: 1e13 seconds becomes 9.2e12.
  if (std::isnan(seconds)) seconds = 0;
  if (seconds > kLimit) seconds = kLimit;
  if (seconds < -kLimit) seconds = -kLimit;
  // duration_cast truncates toward zero, so 1.0000009 s becomes 1,000,000 microseconds.
  const auto since = std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
  return Date(since);
}

double timeIntervalSince1970(Date date) {
  // Whole seconds and the fraction apart: microseconds past 2^53 (285 years
  // from 1970) do not fit a double, and a whole second would come out a
  // fraction below itself.
  const auto whole = std::chrono::floor<std::chrono::seconds>(date.time_since_epoch());
  return static_cast<double>(whole.count()) +
         std::chrono::duration<double>(date.time_since_epoch() - whole).count();
}

double timeIntervalBetween(Date a, Date b) { return std::chrono::duration<double>(b - a).count(); }

Date dateByAddingTimeInterval(Date date, double seconds) {
  // Goes through double seconds, so the sum gets the same precision and clamping as
  // dateFromTimeIntervalSince1970().
  return dateFromTimeIntervalSince1970(timeIntervalSince1970(date) + seconds);
}

// ---- time zones ------------------------------------------------------------------

TimeZone TimeZone::local() {
  static std::mutex mutex;
  // Starts with a key that an unset TZ, read as "", does not match, so the first call detects the
  // host zone.
  static std::string cachedKey = "\x01";
  static std::string cachedId;
  const char* tz = std::getenv("TZ");
  const std::string key = tz ? tz : "";
  std::lock_guard lock(mutex);
  // The host zone is detected again only when TZ differs from the last call's value; otherwise a
  // call costs a getenv and a string compare under the lock.
  if (key != cachedKey) {
    std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    if (host) host->getID(id);
    cachedId = utf8(id);
    // A failed or unknown detection falls back to GMT, so local() always names a zone.
    if (cachedId.empty() || cachedId == "Etc/Unknown") cachedId = "GMT";
    cachedKey = key;
  }
  return TimeZone(cachedId);
}

TimeZone TimeZone::gmt() { return TimeZone("GMT"); }

std::optional<TimeZone> TimeZone::named(std::string_view id) {
  if (id.empty()) return std::nullopt;
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(unicode(id)));
  icu::UnicodeString found;
  // createTimeZone() gives the unknown zone rather than null for an unrecognised id, so both are
  // rejected.
  if (!zone || *zone == icu::TimeZone::getUnknown()) return std::nullopt;
  zone->getID(found);
  return TimeZone(utf8(found));
}

TimeZone TimeZone::withSecondsFromGMT(int seconds) {
  if (seconds == 0) return gmt();
  // Seconds are cut to whole minutes and hours wrap at 100 to fit two digits: 19800 gives
  // magnitude 330 and id "GMT+05:30".
  const int magnitude = std::abs(seconds) / 60;
  char id[32];
  std::snprintf(id, sizeof id, "GMT%c%02d:%02d", seconds < 0 ? '-' : '+', magnitude / 60 % 100, magnitude % 60);
  return TimeZone(id);
}

int TimeZone::secondsFromGMT(Date date) const {
  auto zone = icuZone(*this);
  std::int32_t raw = 0;
  std::int32_t dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  // false means the date is read as UTC, not local wall time; raw and DST offsets come back in
  // milliseconds and are summed, so +8 h with no DST gives 28800.
  zone->getOffset(toUDate(date), false, raw, dst, status);
  if (U_FAILURE(status)) return 0;
  return (raw + dst) / 1000;
}

// ---- calendar ----------------------------------------------------------------------

DateComponents dateComponents(Date date, const TimeZone& zone) {
  DateComponents c;
  auto calendar = calendarIn(zone);
  // Without a calendar every field stays zero.
  if (!calendar) return c;
  UErrorCode status = U_ZERO_ERROR;
  calendar->setTime(toUDate(date), status);
  // EXTENDED_YEAR counts 1 BC as 0 and earlier years as negatives, matching the header's
  // convention, where YEAR would need an era.
  c.year = calendar->get(UCAL_EXTENDED_YEAR, status);
  // ICU months count from 0, so January's 0 becomes 1.
  c.month = calendar->get(UCAL_MONTH, status) + 1;
  c.day = calendar->get(UCAL_DATE, status);
  c.hour = calendar->get(UCAL_HOUR_OF_DAY, status);
  c.minute = calendar->get(UCAL_MINUTE, status);
  c.second = calendar->get(UCAL_SECOND, status);
  c.weekday = calendar->get(UCAL_DAY_OF_WEEK, status);
  const double seconds = timeIntervalSince1970(date);
  // The fraction is taken from the Date itself because the calendar works only to milliseconds.
  const double fraction = seconds - std::floor(seconds);
  // A fraction just below one can round to a full 1e9, e.g. 0.9999999999 s; the modulo turns that
  // into 0.
  c.nanosecond = static_cast<int>(std::lround(fraction * 1e9)) % 1000000000;
  return c;
}

Date dateFromComponents(const DateComponents& c, const TimeZone& zone) {
  auto calendar = calendarIn(zone);
  if (!calendar) return Date{};
  // clear() resets every field, so nothing leaks in from the calendar's current time; weekday and
  // nanosecond are not passed on.
  calendar->clear();
  calendar->set(UCAL_EXTENDED_YEAR, c.year);
  calendar->set(UCAL_MONTH, c.month - 1);
  calendar->set(UCAL_DATE, c.day);
  calendar->set(UCAL_HOUR_OF_DAY, c.hour);
  calendar->set(UCAL_MINUTE, c.minute);
  calendar->set(UCAL_SECOND, c.second);
  UErrorCode status = U_ZERO_ERROR;
  // getTime() resolves the fields, which is where out-of-range values roll over.
  const UDate millis = calendar->getTime(status);
  if (U_FAILURE(status)) return Date{};
  return fromUDate(millis);
}

Date startOfDay(Date date, const TimeZone& zone) {
  DateComponents c = dateComponents(date, zone);
  c.hour = c.minute = c.second = 0;
  return dateFromComponents(c, zone);
}

int daysBetween(Date a, Date b, const TimeZone& zone) {
  auto calendar = calendarIn(zone);
  if (!calendar) return 0;
  UErrorCode status = U_ZERO_ERROR;
  calendar->setTime(toUDate(a), status);
  // Julian day numbers change at local midnight, so the difference counts day boundaries crossed
  // in the zone rather than 24-hour spans: 23:00 to 01:00 the next day gives 1.
  const std::int32_t dayA = calendar->get(UCAL_JULIAN_DAY, status);
  calendar->setTime(toUDate(b), status);
  const std::int32_t dayB = calendar->get(UCAL_JULIAN_DAY, status);
  return dayB - dayA;
}

bool isSameDay(Date a, Date b, const TimeZone& zone) { return daysBetween(a, b, zone) == 0; }

// ---- formatter -------------------------------------------------------------------------

struct DateFormatter::Engine {
  // Null when ICU rejected the pattern or locale; stringFromDate() then returns empty text and
  // dateFromString() nullopt.
  std::unique_ptr<icu::SimpleDateFormat> format;
};

DateFormatter::DateFormatter() : zone_(TimeZone::local()) {}

DateFormatter::DateFormatter(std::string pattern, std::string locale, std::optional<TimeZone> zone)
    : pattern_(std::move(pattern)), locale_(std::move(locale)), zone_(zone ? *zone : TimeZone::local()) {}

// The copy leaves its engine unbuilt and builds its own on first use, so copies never share ICU
// state.
DateFormatter::DateFormatter(const DateFormatter& other)
    : pattern_(other.pattern_), locale_(other.locale_), zone_(other.zone_) {}

DateFormatter& DateFormatter::operator=(const DateFormatter& other) {
  if (this != &other) {
    pattern_ = other.pattern_;
    locale_ = other.locale_;
    zone_ = other.zone_;
    engine_.reset();
  }
  return *this;
}

DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;
DateFormatter::~DateFormatter() = default;

void DateFormatter::setDateFormat(std::string pattern) {
  pattern_ = std::move(pattern);
  engine_.reset();
}

void DateFormatter::setLocale(std::string locale) {
  locale_ = std::move(locale);
  engine_.reset();
}

void DateFormatter::setTimeZone(TimeZone zone) {
  zone_ = std::move(zone);
  engine_.reset();
}

// A failed build still leaves an Engine with a null format, so a bad pattern is not retried on
// each call; only a setter or copy-assignment resets it.
DateFormatter::Engine& DateFormatter::engine() const {
  if (!engine_) {
    engine_ = std::make_unique<Engine>();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale(locale_.c_str());
    // Forcing the gregorian keyword means a locale whose default calendar is another one still
    // formats Gregorian years; the status is cleared next because ICU calls given a failed status
    // do nothing, and a failed keyword must not stop the formatter from being built.
    locale.setKeywordValue("calendar", "gregorian", status);
    status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(unicode(pattern_), locale, status);
    if (U_SUCCESS(status)) {
      format->adoptTimeZone(icuZone(zone_).release());
      // Strict parsing rejects text such as "2021-02-30" instead of rolling it over into March.
      format->setLenient(false);
      engine_->format = std::move(format);
    }
  }
  return *engine_;
}

std::string DateFormatter::stringFromDate(Date date) const {
  Engine& e = engine();
  if (!e.format) return {};
  icu::UnicodeString out;
  e.format->format(toUDate(date), out);
  return utf8(out);
}

std::optional<Date> DateFormatter::dateFromString(std::string_view text) const {
  Engine& e = engine();
  if (!e.format || text.empty()) return std::nullopt;
  const icu::UnicodeString input = unicode(text);
  icu::ParsePosition position(0);
  const UDate millis = e.format->parse(input, position);
  // A parse that stops before the end counts as failure: "2021-01-01x" against "yyyy-MM-dd" gives
  // nullopt.
  if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
  return fromUDate(millis);
}

}  // namespace platform::base

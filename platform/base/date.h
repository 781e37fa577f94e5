#pragma once

// Dates, calendar arithmetic in a time zone, and formatting and parsing with
// ICU date patterns ("yyyy-MM-dd HH:mm:ss", "EEE, d MMM yyyy HH:mm:ss Z").
//
// A Date is a point in time (the same alias value.h uses). "Now" comes from
// time_source.h, so a test clock can stand in for the system clock.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::base {

using Date = std::chrono::sys_time<std::chrono::microseconds>;

// ---- points in time ----------------------------------------------------------

// The current time (the installed NowProvider, else the system clock). Any thread.
Date now();
Date dateFromTimeIntervalSince1970(double seconds);
double timeIntervalSince1970(Date date);
// b - a in seconds.
double timeIntervalBetween(Date a, Date b);
Date dateByAddingTimeInterval(Date date, double seconds);

// ---- time zones ------------------------------------------------------------

// A time zone: an Olson id ("Asia/Shanghai", "GMT") or a fixed offset.
// Immutable value: any thread.
class TimeZone {
 public:
  // The zone of the machine: the TZ environment variable when set, else the
  // system's. Read when called (a test that sets TZ sees it at once).
  static TimeZone local();
  static TimeZone gmt();
  // nullopt for an unknown id.
  static std::optional<TimeZone> named(std::string_view id);
  static TimeZone withSecondsFromGMT(int seconds);

  const std::string& name() const { return id_; }
  // The offset from GMT at that date (daylight saving included).
  int secondsFromGMT(Date date) const;

  friend bool operator==(const TimeZone& a, const TimeZone& b) { return a.id_ == b.id_; }

 private:
  explicit TimeZone(std::string id) : id_(std::move(id)) {}
  std::string id_;
};

// ---- calendar components -----------------------------------------------------

// Gregorian calendar fields of a date in a zone. weekday: 1 = Sunday ... 7 = Saturday.
struct DateComponents {
  int year = 0;
  int month = 0;   // 1-12
  int day = 0;     // 1-31
  int hour = 0;    // 0-23
  int minute = 0;
  int second = 0;
  int weekday = 0;
  int nanosecond = 0;
};

// Pure functions over the Gregorian calendar: any thread.
DateComponents dateComponents(Date date, const TimeZone& zone = TimeZone::local());
// The date of the given fields (weekday and nanosecond ignored; out-of-range
// fields roll over as a calendar does: month 13 is January next year).
Date dateFromComponents(const DateComponents& components, const TimeZone& zone = TimeZone::local());
// Midnight starting the date's day in the zone.
Date startOfDay(Date date, const TimeZone& zone = TimeZone::local());
// Calendar days from a's day to b's day (negative when b is earlier).
int daysBetween(Date a, Date b, const TimeZone& zone = TimeZone::local());
bool isSameDay(Date a, Date b, const TimeZone& zone = TimeZone::local());

// ---- formatting and parsing ------------------------------------------------

// Formats and parses dates with an ICU pattern in a locale and a time zone.
// Defaults: empty pattern, locale "en_US_POSIX", zone TimeZone::local().
// Not shared between threads: one thread at a time per formatter (copies
// are independent).
class DateFormatter {
 public:
  DateFormatter();
  DateFormatter(std::string pattern, std::string locale = "en_US_POSIX",
                std::optional<TimeZone> zone = std::nullopt);
  DateFormatter(const DateFormatter& other);
  DateFormatter& operator=(const DateFormatter& other);
  DateFormatter(DateFormatter&&) noexcept;
  DateFormatter& operator=(DateFormatter&&) noexcept;
  ~DateFormatter();

  const std::string& dateFormat() const { return pattern_; }
  void setDateFormat(std::string pattern);
  // An ICU locale id: "en_US_POSIX", "zh_CN", "en_US".
  const std::string& locale() const { return locale_; }
  void setLocale(std::string locale);
  const TimeZone& timeZone() const { return zone_; }
  void setTimeZone(TimeZone zone);

  std::string stringFromDate(Date date) const;
  // The date the whole text stands for; nullopt when the text does not fit
  // the pattern (trailing characters included).
  std::optional<Date> dateFromString(std::string_view text) const;

 private:
  struct Engine;
  Engine& engine() const;

  std::string pattern_;
  std::string locale_ = "en_US_POSIX";
  TimeZone zone_;
  mutable std::unique_ptr<Engine> engine_;
};

// ---- HTTP dates ------------------------------------------------------------------

// Reads the three date forms HTTP allows: RFC 1123 ("Sun, 06 Nov 1994
// 08:49:37 GMT"), RFC 850 ("Sunday, 06-Nov-94 08:49:37 GMT") and asctime
// ("Sun Nov  6 08:49:37 1994"); also zone names and numeric offsets
// ("+0800"). nullopt for anything else. Any thread.
std::optional<Date> parseHttpDate(std::string_view text);
// RFC 1123 text in GMT ("Sun, 06 Nov 1994 08:49:37 GMT"). Any thread.
std::string formatHttpDate(Date date);

}  // namespace platform::base

/*
 * Checks the date layer against one fixed instant: time zones, pattern formatting and parsing,
 * calendar components, HTTP dates and the replaceable clock. The fixture pins the process zone
 * through TZ, so anything read in the local zone is predictable. It then puts back the earlier TZ
 * after each test. kMarch5 is the shared instant that most checks format, split or rebuild.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/base/date.h"
#include "platform/base/time_source.h"

namespace platform::base {
namespace {

// 2014-03-05 08:09:10 UTC, a Wednesday; 16:09:10 in Shanghai.
const Date kMarch5 = dateFromTimeIntervalSince1970(1394006950);
// Sun, 06 Nov 1994 08:49:37 GMT.
constexpr double kNov6 = 784111777;

// Runs each test with the machine's zone set to a fixed one through TZ.
class DateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Whether TZ was set at all is kept apart from its text, so an unset variable is unset again
    // afterwards rather than left as an empty string.
    const char* old = std::getenv("TZ");
    hadTz_ = old != nullptr;
    if (old) oldTz_ = old;
    // The last argument 1 overwrites any TZ value already present.
    setenv("TZ", "Asia/Shanghai", 1);
  }
  void TearDown() override {
    if (hadTz_) {
      setenv("TZ", oldTz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
  }

 private:
  bool hadTz_ = false;
  std::string oldTz_;
};

TEST_F(DateTest, LocalZoneFollowsTz) {
  EXPECT_EQ(TimeZone::local().name(), "Asia/Shanghai");
  // Shanghai keeps UTC+8 all year, so 8 * 3600 holds for any date.
  EXPECT_EQ(TimeZone::local().secondsFromGMT(kMarch5), 8 * 3600);
  const auto newYork = TimeZone::named("America/New_York");
  ASSERT_TRUE(newYork);
  // New York's offset depends on the date: daylight time gives -4 hours in June, and standard time
  // gives -5 hours in March.
  EXPECT_EQ(newYork->secondsFromGMT(dateFromTimeIntervalSince1970(1404000000)), -4 * 3600);  // June
  EXPECT_EQ(newYork->secondsFromGMT(kMarch5), -5 * 3600);
  // An unknown zone name gives an empty result instead of a zone.
  EXPECT_FALSE(TimeZone::named("Not/AZone"));
  EXPECT_EQ(TimeZone::withSecondsFromGMT(8 * 3600).secondsFromGMT(kMarch5), 8 * 3600);
}

TEST_F(DateTest, FormatsAndParsesPatterns) {
  const TimeZone gmt = TimeZone::gmt();
  const TimeZone shanghai = *TimeZone::named("Asia/Shanghai");
  const struct {
    const char* name;
    const char* pattern;
    const char* locale;
    // The zone is used both to write and to read the text, so the same instant reads 08:09 in GMT
    // and 16:09 in Shanghai.
    TimeZone zone;
    const char* text;
    // Only rows whose text carries every field of the instant are parsed back. The zh_CN rows drop
    // the year, the date or the seconds, so parsing them could not give kMarch5.
    bool roundTrips;
  } cases[] = {
      {"sql_gmt", "yyyy-MM-dd HH:mm:ss", "en_US_POSIX", gmt, "2014-03-05 08:09:10", true},
      {"sql_local", "yyyy-MM-dd HH:mm:ss", "en_US_POSIX", shanghai, "2014-03-05 16:09:10", true},
      {"mail", "EEE, d MMM yyyy HH:mm:ss Z", "en_US_POSIX", gmt, "Wed, 5 Mar 2014 08:09:10 +0000", true},
      {"mail_local", "EEE, d MMM yyyy HH:mm:ss Z", "en_US_POSIX", shanghai, "Wed, 5 Mar 2014 16:09:10 +0800", true},
      {"rfc1123", "EEE, dd MMM yyyy HH:mm:ss zzz", "en_US_POSIX", gmt, "Wed, 05 Mar 2014 08:09:10 GMT", true},
      {"today", "今天 HH:mm", "zh_CN", shanghai, "今天 16:09", false},
      {"month_day", "MM-dd HH:mm", "zh_CN", shanghai, "03-05 16:09", false},
      {"weekday_zh", "EEE", "zh_CN", shanghai, "周三", false},
  };
  for (const auto& c : cases) {
    const DateFormatter formatter(c.pattern, c.locale, c.zone);
    EXPECT_EQ(formatter.stringFromDate(kMarch5), c.text) << c.name;
    if (c.roundTrips) {
      // Parsing uses the formatter's zone, so the Shanghai text 16:09:10 maps back to 08:09:10
      // UTC.
      EXPECT_EQ(formatter.dateFromString(c.text), kMarch5) << c.name;
    }
  }
}

TEST_F(DateTest, ParsingNeedsTheWholeText) {
  DateFormatter formatter;
  formatter.setDateFormat("yyyy-MM-dd HH:mm:ss");
  // A formatter built without a zone uses the local one, which is Shanghai here through TZ.
  EXPECT_EQ(formatter.timeZone(), TimeZone::local());
  EXPECT_EQ(formatter.dateFromString("2014-03-05 16:09:10"), kMarch5);
  // Each of these is refused rather than partly read: empty text, a date without a time, trailing
  // text, non-digits and out-of-range fields.
  for (const char* text : {"", "2014-03-05", "2014-03-05 16:09:10 junk", "abc", "2014-13-45 99:99:99"}) {
    EXPECT_FALSE(formatter.dateFromString(text)) << text;
  }
  // Copies are independent.
  DateFormatter copy = formatter;
  copy.setTimeZone(TimeZone::gmt());
  EXPECT_EQ(copy.stringFromDate(kMarch5), "2014-03-05 08:09:10");
  EXPECT_EQ(formatter.stringFromDate(kMarch5), "2014-03-05 16:09:10");
}

TEST_F(DateTest, CalendarComponentsInLocalZone) {
  const DateComponents c = dateComponents(kMarch5);
  EXPECT_EQ(c.year, 2014);
  EXPECT_EQ(c.month, 3);
  EXPECT_EQ(c.day, 5);
  EXPECT_EQ(c.hour, 16);
  EXPECT_EQ(c.minute, 9);
  EXPECT_EQ(c.second, 10);
  // Wednesday is 4, counting Sunday as 1.
  EXPECT_EQ(c.weekday, 4);
  EXPECT_EQ(dateFromComponents(c), kMarch5);
  // This is local midnight: 1394006950 minus 16 h 9 min 10 s (58150 s) gives 1393948800, which is
  // 16:00 UTC on 4 March.
  EXPECT_EQ(timeIntervalSince1970(startOfDay(kMarch5)), 1393948800);
  EXPECT_EQ(dateComponents(kMarch5, TimeZone::gmt()).hour, 8);
  // 23:30 and 00:10 the next local day are one calendar day apart.
  const Date lateEvening = dateFromComponents({2014, 3, 5, 23, 30, 0});
  const Date afterMidnight = dateFromComponents({2014, 3, 6, 0, 10, 0});
  // Only 40 minutes pass, so the count comes from calendar dates and not from elapsed time.
  // Swapping the arguments flips the sign.
  EXPECT_EQ(daysBetween(lateEvening, afterMidnight), 1);
  EXPECT_EQ(daysBetween(afterMidnight, lateEvening), -1);
  EXPECT_FALSE(isSameDay(lateEvening, afterMidnight));
  // Month 13 is not refused; it carries into January of the next year.
  EXPECT_EQ(dateComponents(dateFromComponents({2014, 13, 1, 0, 0, 0})).year, 2015);
}

TEST(HttpDateTest, ReadsTheThreeForms) {
  // Covers three HTTP date forms: the RFC 1123 form, the two-digit-year form with a full weekday
  // name, and the asctime form with a space-padded day. It also covers a form without seconds, a
  // numeric offset and lowercase names.
  const struct {
    const char* text;
    // These are seconds since 1970. The row without seconds loses 37 s, and 16:49:37 at +0800 is
    // the same instant as 08:49:37 GMT.
    double seconds;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", kNov6},
      {"Sunday, 06-Nov-94 08:49:37 GMT", kNov6},
      {"Sun Nov  6 08:49:37 1994", kNov6},
      {"06 Nov 1994 08:49 GMT", kNov6 - 37},
      {"Sun, 06 Nov 1994 16:49:37 +0800", kNov6},
      {"sun, 06 nov 1994 08:49:37 utc", kNov6},
  };
  for (const auto& c : cases) {
    const auto date = parseHttpDate(c.text);
    ASSERT_TRUE(date) << c.text;
    EXPECT_EQ(timeIntervalSince1970(*date), c.seconds) << c.text;
  }
  // Each bad text breaks one rule: day 32, an unknown month, hour 25, an unknown zone, no time, 29
  // February in a non-leap year, or trailing text.
  for (const char* bad : {"", "garbage", "Sun, 32 Nov 1994 08:49:37 GMT", "Sun, 06 Foo 1994 08:49:37 GMT",
                          "Sun, 06 Nov 1994 25:00:00 GMT", "Sun, 06 Nov 1994 08:49:37 XYZ", "Sun, 06 Nov 1994",
                          "29 Feb 2013 00:00:00 GMT", "Sun, 06 Nov 1994 08:49:37 GMT GMT",
                          // offsets carrying a date past the years a date can spell
                          "Sat, 01 Jan 0000 00:30:00 +0100", "Fri, 31 Dec 9999 23:30:00 -0100"}) {
    EXPECT_FALSE(parseHttpDate(bad)) << bad;
  }
  // Writing gives the RFC 1123 form in GMT with a two-digit day.
  EXPECT_EQ(formatHttpDate(dateFromTimeIntervalSince1970(kNov6)), "Sun, 06 Nov 1994 08:49:37 GMT");
  // Past 2116 a whole second no longer survives a trip through a double of
  // nanoseconds; before October 1582 the calendar library counts Julian days,
  // where HTTP dates are Gregorian all the way back.
  for (const char* text : {"Tue, 06 Nov 2153 08:49:37 GMT", "Tue, 31 Dec 2261 23:59:59 GMT",
                           "Fri, 27 Nov 0989 16:49:37 GMT", "Sat, 01 Jan 0000 00:00:00 GMT",
                           "Fri, 31 Dec 9999 23:59:59 GMT", "Thu, 14 Oct 1582 12:00:00 GMT"}) {
    // Each of these must parse and then write back unchanged, which reaches years 0000 and 9999 at
    // both ends of the four-digit range.
    const auto date = parseHttpDate(text);
    ASSERT_TRUE(date) << text;
    EXPECT_EQ(formatHttpDate(*date), text);
  }
}

TEST(NowTest, InstalledProviderAnswers) {
  // setNowProvider hands back the provider it replaces, so the test can restore it.
  const auto previous = setNowProvider([] { return 1000.5; });
  EXPECT_EQ(timeIntervalSince1970(now()), 1000.5);
  setNowProvider(previous);
  // With the earlier provider back, now() reads a real clock again, which is well past 1.7e9
  // seconds.
  EXPECT_GT(timeIntervalSince1970(now()), 1.7e9);
}

}  // namespace
}  // namespace platform::base

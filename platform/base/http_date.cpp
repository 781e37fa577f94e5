/*
 * Reads and writes HTTP dates. parseHttpDate splits the text on spaces, commas and tabs, then
 * sorts the tokens by their shape rather than their position: a colon marks the time, a leading
 * weekday is skipped, a signed offset or a known zone name sets the offset, and other tokens fill
 * day, month and year. The checked fields become seconds since 1970 minus the offset.
 * formatHttpDate writes the reverse form, in GMT.
 */
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/civil_days.h"
#include "platform/base/date.h"
#include "platform/base/strings.h"

namespace platform::base {
namespace {

constexpr std::array<const char*, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                  "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::array<const char*, 7> kWeekdays = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Gives seconds east of UTC for a zone token, or nullopt. Names match in any case. The numeric
// form is a sign and exactly four digits, hours then minutes, so "+0530" gives 5*3600 + 30*60 =
// 19800 and "-0800" gives -28800.
std::optional<int> zoneOffsetSeconds(std::string_view zone) {
  const std::string z = asciiToLower(zone);
  if (z == "gmt" || z == "utc" || z == "ut" || z == "z") return 0;
  struct Named {
    const char* name;
    int hours;
  };
  static const Named kNamed[] = {{"est", -5}, {"edt", -4}, {"cst", -6}, {"cdt", -5},
                                 {"mst", -7}, {"mdt", -6}, {"pst", -8}, {"pdt", -7}};
  for (const auto& n : kNamed) {
    if (z == n.name) return n.hours * 3600;
  }
  if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-') && allDigits(zone.substr(1))) {
    const int hours = (zone[1] - '0') * 10 + (zone[2] - '0');
    const int minutes = (zone[3] - '0') * 10 + (zone[4] - '0');
    if (hours > 23 || minutes > 59) return std::nullopt;
    const int offset = hours * 3600 + minutes * 60;
    return zone[0] == '-' ? -offset : offset;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Date> parseHttpDate(std::string_view text) {
  // For "Sun, 06 Nov 1994 08:49:37 GMT" the tokens are Sun, 06, Nov, 1994, 08:49:37 and GMT. A run
  // of separators leaves no empty token.
  std::vector<std::string> tokens;
  {
    std::string current;
    for (char c : text) {
      if (c == ' ' || c == ',' || c == '\t') {
        if (!current.empty()) tokens.push_back(std::move(current));
        current.clear();
      } else {
        current += c;
      }
    }
    if (!current.empty()) tokens.push_back(std::move(current));
  }
  int day = -1, month = -1, year = -1, hour = -1, minute = -1, second = 0;
  std::optional<int> offset;
  bool sawZone = false;
  // Fills the first free field that a date token fits: up to two digits take the day, then two or
  // four digits take the year, and a month name takes the month. Two-digit years pivot at 70, so
  // 94 gives 1994 and 05 gives 2005. A token that fits no free field, such as a repeated month or
  // a three-digit number, fails the parse.
  auto takeDateToken = [&](const std::string& token) -> bool {
    if (allDigits(token)) {
      if (token.size() <= 2 && day < 0) {
        day = std::stoi(token);
      } else if ((token.size() == 2 || token.size() == 4) && year < 0) {
        year = std::stoi(token);
        if (token.size() == 2) year += year < 70 ? 2000 : 1900;
      } else {
        return false;
      }
      return true;
    }
    const std::string lower = asciiToLower(token);
    for (std::size_t i = 0; i < kMonths.size(); ++i) {
      if (lower == kMonths[i] && month < 0) {
        month = static_cast<int>(i) + 1;
        return true;
      }
    }
    return false;
  };
  for (std::size_t index = 0; index < tokens.size(); ++index) {
    const std::string& token = tokens[index];
    const std::string lower = asciiToLower(token);
    if (token.find(':') != std::string::npos) {
      // Only one time token is allowed. Each part has one or two digits, and the ranges are
      // checked after the loop.
      if (hour >= 0) return std::nullopt;
      const auto parts = split(token, ":");
      if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
      for (const auto& p : parts) {
        if (!allDigits(p) || p.size() > 2) return std::nullopt;
      }
      hour = std::stoi(parts[0]);
      minute = std::stoi(parts[1]);
      second = parts.size() == 3 ? std::stoi(parts[2]) : 0;
      continue;
    }
    // Any first token that starts with a weekday abbreviation is skipped unchecked. So "Sunday"
    // and "Sun" both pass, and the weekday need not match the date.
    if (index == 0 && lower.size() >= 3) {
      bool weekday = false;
      for (const char* w : kWeekdays) weekday = weekday || lower.starts_with(w);
      if (weekday && !allDigits(token)) continue;
    }
    // A token is a zone if it has a leading '+', or has five characters and a leading '-', or,
    // once the time has been seen, is a known zone name. So "GMT" placed before the time falls to
    // takeDateToken and fails.
    if (token[0] == '+' || (token[0] == '-' && token.size() == 5) || (hour >= 0 && !allDigits(token) &&
                                                                        zoneOffsetSeconds(token))) {
      if (sawZone) return std::nullopt;
      offset = zoneOffsetSeconds(token);
      if (!offset) return std::nullopt;
      sawZone = true;
      continue;
    }
    // A dashed date such as "06-Nov-94" feeds each part through takeDateToken, giving day 6, month
    // 11 and year 1994.
    if (token.find('-') != std::string::npos) {
      for (const auto& part : split(token, "-")) {
        if (!takeDateToken(part)) return std::nullopt;
      }
      continue;
    }
    if (!takeDateToken(token)) {
      if (hour >= 0 && !sawZone) return std::nullopt;  // unknown zone name
      return std::nullopt;
    }
  }
  // Every field is required except the seconds and the zone. Without a zone, the time is read as
  // UTC.
  if (day < 1 || month < 1 || year < 0 || hour < 0) return std::nullopt;
  if (day > static_cast<int>(daysInMonth(year, static_cast<unsigned>(month))) || hour > 23 || minute > 59 ||
      second > 60) {
    return std::nullopt;
  }
  // A leap second of 60 passes the range check and is read as second 59 of the same minute.
  if (second == 60) second = 59;
  const long long days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  const long long seconds = days * 86400 + hour * 3600 + minute * 60 + second - offset.value_or(0);
  // A zone's offset can carry the first or last day of the four-digit years
  // past them, to a date no HTTP date can spell.
  constexpr long long kFirst = daysFromCivil(0, 1, 1) * 86400;
  constexpr long long kEnd = daysFromCivil(10000, 1, 1) * 86400;
  if (seconds < kFirst || seconds >= kEnd) return std::nullopt;
  // Whole seconds stay whole: through a double, a date far from 1970 lands a
  // fraction below its second.
  return Date{std::chrono::seconds{seconds}};
}

// The proleptic Gregorian calendar the parser reads, not the calendar
// library's, which counts days before October 1582 as Julian: a date of
// 989 formatted that way came back ten days off.
std::string formatHttpDate(Date date) {
  static const char* weekdays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};  // from 1970-01-01
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const long long seconds =
      std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count();
  // Uses floor division, so a moment before 1970 lands on the previous day: seconds -1 gives days
  // -1 and ofDay 86399, which is 1969-12-31 23:59:59.
  const long long days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  const long long ofDay = seconds - days * 86400;
  const CivilDate civil = civilFromDays(days);
  char text[64];
  // The weekday index is days mod 7, made non-negative. Day 0 maps to Thu, and day -1 maps to ((-1
  // % 7) + 7) % 7 = 6, which is Wed.
  std::snprintf(text, sizeof text, "%s, %02u %s %04lld %02lld:%02lld:%02lld GMT", weekdays[((days % 7) + 7) % 7],
                civil.day, months[civil.month - 1], civil.year, ofDay / 3600, ofDay / 60 % 60, ofDay % 60);
  return text;
}

}  // namespace platform::base

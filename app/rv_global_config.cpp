/*
 * Implements the stateless helpers. Images are drawn into an offscreen context at scale 1. Text is
 * measured with the system fonts under a fixed height or an unbounded height. The input acceptors
 * count UTF-16 units and return whether to apply an edit and whether the edited text enables the
 * action. Date texts are split on spaces, dashes and colons and compared field by field with now.
 * imageToJPG scales the image down or re-encodes it smaller until the data fits.
 */
#include "app/rv_global_config.h"

#include <cfloat>
#include <cmath>

#include "platform/base/regex.h"
#include "platform/base/strings.h"
#include "platform/base/url.h"
#include "platform/graphics/context.h"
#include "platform/graphics/font.h"
#include "platform/graphics/text.h"
#include "platform/ui/controls/table_view.h"
#include "platform/ui/controls/table_view_cell.h"
#include "platform/ui/views/application.h"

namespace courier::app {

namespace base = platform::base;
namespace g = platform::graphics;

namespace {

// Width measurement allows one line of this height and an unbounded width.
constexpr double kWidthMeasureHeight = 30;

// Gives the length the text would have after the edit, in UTF-16 units: replacing range {2,1} of
// "abcd" with "xy" gives 5.
std::size_t lengthAfter(const std::string& text, platform::ui::TextRange range, const std::string& replacement) {
  return base::utf16Length(base::utf16ReplaceRange(text, range.location, range.length, replacement));
}

// Accepts an optional sign followed by at least one ASCII digit: "12" and "-3" pass, while "", "+"
// and "1a" fail.
bool isDecimalInteger(const std::string& text) {
  if (text.empty()) return false;
  std::size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

RVInputAcceptance limitedAccept(std::size_t maximum, std::size_t enableAbove, const std::string& text,
                                platform::ui::TextRange range, const std::string& replacement) {
  // Deleting (an empty replacement) is always accepted. An insertion is accepted while the current
  // text is shorter than maximum, so at maximum - 1 a paste of several characters is still
  // accepted.
  bool accept = replacement.empty() || base::utf16Length(text) < maximum;
  // Entry 1 is true when the edited length exceeds enableAbove. For the password acceptor, 6 units
  // enable the action and 5 do not.
  return {accept, lengthAfter(text, range, replacement) > enableAbove};
}

int leadingInt(const std::string& text) { return base::Value(text).intValue(); }

// Redraws the image into a context of the target size and encodes it at quality 0.5, the same
// quality as the unscaled path.
std::vector<std::uint8_t> encodeScaled(const g::Image& image, g::Size size) {
  g::Context context(size, 1.0, false);
  context.drawImage(image, g::Rect{{0, 0}, size});
  return context.makeImage().encodeJPEG(0.5);
}

}  // namespace

g::Image RVGlobalConfig::imageWithColor(g::Color color, g::Size size) {
  g::Context context(size, 1.0, false);
  context.setFillColor(color);
  context.fillRect({{0, 0}, size});
  return context.makeImage();
}

double RVGlobalConfig::widthForStringWithDefault(const std::string& text, int fontSize) {
  return g::measureText(text, g::Font::systemFont(fontSize), {FLT_MAX, kWidthMeasureHeight}).size.width;
}

double RVGlobalConfig::widthForStringWithBold(const std::string& text, int fontSize) {
  return g::measureText(text, g::Font::boldSystemFont(fontSize), {FLT_MAX, kWidthMeasureHeight}).size.width;
}

double RVGlobalConfig::heightForStringWithDefault(const std::string& text, double fontSize, double width) {
  return g::measureText(text, g::Font::systemFont(fontSize), {width, DBL_MAX}).size.height;
}

double RVGlobalConfig::heightForStringWithBold(const std::string& text, double fontSize, double width) {
  return g::measureText(text, g::Font::boldSystemFont(fontSize), {width, DBL_MAX}).size.height;
}

void RVGlobalConfig::TableModifyMargin(platform::ui::TableView& table, float margin) {
  // Both the separator inset and the layout margins are set, on the left and right sides only.
  table.setSeparatorInset({0, margin, 0, margin});
  table.setLayoutMargins({0, margin, 0, margin});
}

void RVGlobalConfig::TableCellModifyMargin(platform::ui::TableViewCell& cell, float margin) {
  cell.setSeparatorInset({0, margin, 0, margin});
  cell.setLayoutMargins({0, margin, 0, margin});
}

RVInputAcceptance RVGlobalConfig::commonInputAccept(long minimum, long maximum, const std::string& text,
                                                    platform::ui::TextRange range, const std::string& replacement) {
  // Same rule as limitedAccept with signed bounds: minimum is the length the edited text must
  // exceed to enable the action.
  bool accept = replacement.empty() || static_cast<long>(base::utf16Length(text)) < maximum;
  return {accept, static_cast<long>(lengthAfter(text, range, replacement)) > minimum};
}

RVInputAcceptance RVGlobalConfig::userPhoneInputAccept(const std::string& text, platform::ui::TextRange range,
                                                       const std::string& replacement) {
  // Only digits are accepted, and only while fewer than 11 units are present; an empty field takes
  // nothing but "1". So "" + "1" and "13" + "8" are accepted, while "" + "2" and a full number
  // pasted into an empty field are refused.
  bool accept = replacement.empty() ||
                (isDecimalInteger(replacement) && base::utf16Length(text) < 11 &&
                 (!text.empty() || replacement == "1"));
  return {accept, userPhoneInputEnable(base::utf16ReplaceRange(text, range.location, range.length, replacement))};
}

// A text of 11 or more units enables the action.
bool RVGlobalConfig::userPhoneInputEnable(const std::string& text) { return base::utf16Length(text) > 10; }

RVInputAcceptance RVGlobalConfig::userNickInputAccept(const std::string& text, platform::ui::TextRange range,
                                                      const std::string& replacement) {
  return limitedAccept(8, 1, text, range, replacement);
}

bool RVGlobalConfig::userNickInputEnable(const std::string& text) { return base::utf16Length(text) > 1; }

RVInputAcceptance RVGlobalConfig::userPasswdInputAccept(const std::string& text, platform::ui::TextRange range,
                                                        const std::string& replacement) {
  return limitedAccept(16, 5, text, range, replacement);
}

bool RVGlobalConfig::userPasswdInputEnable(const std::string& text) { return base::utf16Length(text) > 5; }

bool RVGlobalConfig::isMobileNum(const std::string& text) {
  static const char* const kPatterns[] = {
      R"(^1(3[0-9]|5[0-35-9]|8[025-9])\d{8}$)",
      R"(^1(34[0-8]|(3[5-9]|5[017-9]|8[278])\d)\d{7}$)",
      R"(^1(3[0-2]|5[256]|8[56])\d{8}$)",
      R"(^1((33|53|8[09])[0-9]|349)\d{7}$)",
  };
  // The patterns are tried in order and the first match ends the search. A text matching none of
  // them is refused.
  for (const char* pattern : kPatterns) {
    if (base::matchesPattern(text, pattern)) return true;
  }
  return false;
}

void RVGlobalConfig::callTelephone(const std::string& number) {
  std::string digits;
  for (char c : number) {
    // Only '-' is removed; spaces and other characters stay and go through the escape below.
    if (c != '-') digits += c;
  }
  // The number goes into a URL: escape what could change its meaning.
  platform::ui::Application::sharedApplication().openURL("tel://" + base::percentEscape(digits, "/?#&=@"));
}

std::string RVGlobalConfig::compareCurrentTime(const std::string& dateText) {
  // Everything from the first '.' is dropped, and this trimmed text is what malformed or distant
  // dates return.
  std::string baseText = dateText.substr(0, dateText.find('.'));
  auto halves = base::split(baseText, " ");
  if (halves.size() < 2) return baseText;
  auto ymd = base::split(halves[0], "-");
  auto hm = base::split(halves[1], ":");
  if (ymd.size() < 3 || hm.size() < 2) return baseText;
  const std::string& timePart = halves[1];
  int year = leadingInt(ymd[0]), month = leadingInt(ymd[1]), day = leadingInt(ymd[2]);
  int hour = leadingInt(hm[0]), minute = leadingInt(hm[1]);
  base::DateComponents now = base::dateComponents(base::now());
  // Only dates in the current year and month get a relative text; any other month returns the
  // trimmed text.
  if (now.year != year || now.month != month) return baseText;
  if (now.day != day) {
    // Example: with now on day 12, a date on day 11 gives "昨天 " plus the time part, and day 10
    // gives "前天 ". A later day gives a negative difference and the plain text.
    int back = now.day - day;
    if (back == 1) return "昨天 " + timePart;
    if (back == 2) return "前天 " + timePart;
    return baseText;
  }
  if (now.hour != hour) {
    int back = now.hour - hour;
    // On the same day, one or two hours back read "1小时前" and three hours back read "3小时前". Any
    // other hour, earlier or later, reads "今天 " with the time.
    if (back == 1 || back == 2) return "1小时前";
    if (back == 3) return "3小时前";
    return "今天 " + timePart;
  }
  int minutes = now.minute - minute;
  // In the same hour, more than 3 minutes back gives the count, so 12 minutes gives "12分钟前". Three
  // minutes or fewer, or a later minute, give "刚刚".
  if (minutes > 3) return std::to_string(minutes) + "分钟前";
  return "刚刚";
}

base::Value RVGlobalConfig::compareTime(const std::string& first, const std::string& second) {
  base::DateFormatter formatter("yyyy-MM-dd HH:mm:ss");
  auto shifted = [&](const std::string& text) -> double {
    auto date = formatter.dateFromString(text);
    if (!date) return 0;
    // Both times get the local offset, so it cancels in the difference unless the offset differs
    // between the two dates. Text that does not parse counts as 0.
    return base::timeIntervalSince1970(*date) + base::TimeZone::local().secondsFromGMT(*date);
  };
  auto difference = static_cast<std::int64_t>(shifted(first) - shifted(second));
  base::Value result = base::Value::array({base::Value(compareCurrentTime(second))});
  // Integer division truncates toward zero: a difference of 90000 seconds appends 0, 0, 1 and 25
  // after the time text.
  for (std::int64_t unit : {33177600LL, 1036800LL, 86400LL, 3600LL}) {
    result.append(base::Value(static_cast<long long>(difference / unit)));
  }
  return result;
}

base::DateComponents RVGlobalConfig::getDateComponents(base::Date date) { return base::dateComponents(date); }

std::string RVGlobalConfig::compareCurrentDistance(const std::string& kilometres) {
  if (kilometres.empty()) return kilometres;
  double value = base::doubleValue(kilometres);
  // Below 1 the metres are truncated, so "0.4567" gives "456米".
  if (value < 1) {
    float metres = static_cast<float>(value) * 1000.0f;
    return std::to_string(static_cast<int>(metres)) + "米";
  }
  // Values from 1 up to but not including 100 are formatted as kilometres; 100 and above read
  // "很远".
  if (value < 100) return base::formatString("%1f公里", value);
  return "很远";
}

std::vector<std::uint8_t> RVGlobalConfig::imageToJPG(const g::Image& image) {
  g::Size size = image.size();
  // An image with either side at least kJPEGLimitSide is scaled by its longer side and returned
  // without the byte check: 2668 by 1000 is divided by 2 to give 1334 by 500.
  if (size.width >= kJPEGLimitSide || size.height >= kJPEGLimitSide) {
    double factor = std::max(size.width, size.height) / kJPEGLimitSide;
    return encodeScaled(image, {size.width / factor, size.height / factor});
  }
  auto data = image.encodeJPEG(0.5);
  // Starting at half size keeps the first pass from re-encoding the same
  // pixels; growing by 2 reaches the limit within four passes.
  for (int pass = 0, divisor = 2; data.size() > kJPEGLimitBytes && pass < 4; ++pass, divisor += 2) {
    // Each pass scales the original image, not the last result, to 1/2, 1/4, 1/6 and then 1/8 of
    // each side, floored; a side of 1000 becomes 500, 250, 166 and 125. After four passes the last
    // data is returned even if it is still over kJPEGLimitBytes.
    data = encodeScaled(image, {std::floor(size.width / divisor), std::floor(size.height / divisor)});
  }
  return data;
}

}  // namespace courier::app

#include "platform/base/property_list_xml_date.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "platform/base/civil_days.h"
#include "platform/base/property_list.h"
#include "platform/base/xml_reader.h"

namespace platform::base {
// Named, as the folder is built as one unit and its files' helpers meet.
namespace xml_date {

constexpr long long kSecondsPerDay = 86400;
constexpr long long kMicrosPerSecond = 1000000;
// Whole seconds either side of 1970 that a Date holds with any fraction.
constexpr long long kClockSeconds = Date::duration::max().count() / kMicrosPerSecond - 1;
// More year digits than this spell a year no Date holds (292,277), and
// keep the arithmetic below far from overflowing.
constexpr long long kMostYear = 999999;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `count` digits at `text`'s start.
std::optional<unsigned> takeDigits(std::string_view& text, std::size_t count) {
  if (text.size() < count) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!isDigit(text[i])) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  text.remove_prefix(count);
  return value;
}

bool take(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

std::optional<long long> takeYear(std::string_view& text) {
  const bool negative = take(text, '-');
  if (!negative) take(text, '+');
  long long year = 0;
  std::size_t digits = 0;
  while (digits < text.size() && isDigit(text[digits])) {
    year = year * 10 + (text[digits] - '0');
    if (year > kMostYear) return std::nullopt;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  text.remove_prefix(digits);
  return negative ? -year : year;
}

}  // namespace xml_date

std::string xmlDateText(Date date) {
  const long long seconds = std::chrono::floor<std::chrono::seconds>(date).time_since_epoch().count();
  long long days = seconds / xml_date::kSecondsPerDay;
  long long rest = seconds % xml_date::kSecondsPerDay;
  if (rest < 0) {
    rest += xml_date::kSecondsPerDay;
    --days;
  }
  const CivilDate civil = civilFromDays(days);
  char text[64];
  std::snprintf(text, sizeof text, "%s%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", civil.year < 0 ? "-" : "",
                civil.year < 0 ? -civil.year : civil.year, civil.month, civil.day, rest / 3600, rest / 60 % 60,
                rest % 60);
  return text;
}

std::optional<Date> dateOfXmlText(std::string_view text) {
  while (!text.empty() && xml_date::isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && xml_date::isBlank(text.back())) text.remove_suffix(1);
  const auto year = xml_date::takeYear(text);
  if (!year || !xml_date::take(text, '-')) return std::nullopt;
  const auto month = xml_date::takeDigits(text, 2);
  if (!month || !xml_date::take(text, '-')) return std::nullopt;
  const auto day = xml_date::takeDigits(text, 2);
  if (!day || !xml_date::take(text, 'T')) return std::nullopt;
  const auto hour = xml_date::takeDigits(text, 2);
  if (!hour || !xml_date::take(text, ':')) return std::nullopt;
  const auto minute = xml_date::takeDigits(text, 2);
  if (!minute || !xml_date::take(text, ':')) return std::nullopt;
  const auto second = xml_date::takeDigits(text, 2);
  if (!second) return std::nullopt;
  long long micros = 0;
  if (xml_date::take(text, '.')) {
    std::size_t digits = 0;
    for (; digits < text.size() && xml_date::isDigit(text[digits]); ++digits) {
      if (digits < 6) micros = micros * 10 + (text[digits] - '0');
    }
    if (digits == 0) return std::nullopt;
    for (std::size_t i = digits; i < 6; ++i) micros *= 10;
    text.remove_prefix(digits);
  }
  if (!xml_date::take(text, 'Z') || !text.empty()) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 || *minute > 59 ||
      *second > 59) {
    return std::nullopt;
  }
  const long long seconds =
      daysFromCivil(*year, *month, *day) * xml_date::kSecondsPerDay + *hour * 3600LL + *minute * 60LL + *second;
  if (seconds < -xml_date::kClockSeconds || seconds > xml_date::kClockSeconds) return std::nullopt;
  return Date(std::chrono::seconds(seconds)) + std::chrono::microseconds(micros);
}

std::optional<std::string> withXmlDateTexts(std::string_view xml, const std::vector<Date>& dates) {
  constexpr std::string_view kOpen = "<date>";
  constexpr std::string_view kClose = "</date>";
  std::string out;
  out.reserve(xml.size() + dates.size() * 8);
  std::size_t at = 0;
  for (const Date& date : dates) {
    const std::size_t open = xml.find(kOpen, at);
    if (open == std::string_view::npos) return std::nullopt;
    const std::size_t close = xml.find(kClose, open + kOpen.size());
    if (close == std::string_view::npos) return std::nullopt;
    out.append(xml, at, open + kOpen.size() - at);
    out += xmlDateText(date);
    at = close;
  }
  // libplist escapes '<' in text, so any further "<date>" is an element.
  if (xml.find(kOpen, at) != std::string_view::npos) return std::nullopt;
  out.append(xml, at);
  return out;
}

// Follows the elements as libplist reads them: the top value, arrays'
// items by index, dictionaries' values by the key before them. What lies
// inside a scalar or a key is passed over.
class XmlDateCollector : public XMLReaderDelegate {
 public:
  explicit XmlDateCollector(XmlListDates& out) : out_(out) {}

  bool badDate() const { return badDate_; }

  void didStartElement(XMLReader&, std::string_view name, std::string_view,
                       const std::vector<XMLAttribute>&) override {
    if (!frames_.empty() && frames_.back().kind != Kind::Plist && frames_.back().kind != Kind::Array &&
        frames_.back().kind != Kind::Dict) {
      frames_.push_back(Frame(Kind::Other));
      return;
    }
    text_.clear();
    if (name == "plist") {
      frames_.push_back(Frame(Kind::Plist));
      return;
    }
    if (name == "key") {
      frames_.push_back(Frame(Kind::Key));
      return;
    }
    XmlListDates::Place place;
    if (!frames_.empty() && frames_.back().kind == Kind::Array) {
      place = {frames_.back().container, frames_.back().next++};
    } else if (!frames_.empty() && frames_.back().kind == Kind::Dict) {
      place = {frames_.back().container, frames_.back().key};
    }
    if (name == "array" || name == "dict") {
      out_.containers_.push_back(std::move(place));
      Frame frame{name == "array" ? Kind::Array : Kind::Dict};
      frame.container = out_.containers_.size() - 1;
      frames_.push_back(std::move(frame));
    } else if (name == "date") {
      Frame frame{Kind::Date};
      frame.place = std::move(place);
      frames_.push_back(std::move(frame));
    } else {
      frames_.push_back(Frame(Kind::Other));
    }
  }

  void foundCharacters(XMLReader&, std::string_view text) override {
    if (!frames_.empty() && (frames_.back().kind == Kind::Date || frames_.back().kind == Kind::Key)) text_ += text;
  }

  void didEndElement(XMLReader& reader, std::string_view, std::string_view) override {
    if (frames_.empty()) return;
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    if (frame.kind == Kind::Key && !frames_.empty() && frames_.back().kind == Kind::Dict) {
      frames_.back().key = text_;
    } else if (frame.kind == Kind::Date) {
      const auto date = dateOfXmlText(text_);
      if (!date) {
        badDate_ = true;
        reader.abort("property list date is not valid");
        return;
      }
      out_.dates_.push_back(XmlListDates::Dated{std::move(frame.place), *date});
    }
  }

 private:
  enum class Kind { Plist, Array, Dict, Key, Date, Other };
  struct Frame {
    explicit Frame(Kind k) : kind(k) {}
    Kind kind;
    std::size_t container = 0;  // arrays and dictionaries: their index in containers_
    std::size_t next = 0;       // arrays: the index of the next item
    std::string key;            // dictionaries: the key of the next value
    XmlListDates::Place place;  // dates: where the date lies
  };
  XmlListDates& out_;
  std::vector<Frame> frames_;
  std::string text_;
  bool badDate_ = false;
};

ErrorOr<XmlListDates> XmlListDates::read(const Bytes& xml) {
  // libplist writes control characters in text as they are, which XML does
  // not allow; here they only ever stand in keys, and a key so changed
  // finds nothing to set.
  Bytes text = xml;
  for (std::uint8_t& byte : text) {
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') byte = ' ';
  }
  XmlListDates dates;
  XmlDateCollector collector(dates);
  XMLReaderOptions options;
  options.maxBytes = text.size();
  // libplist has read the list already, and the depth of its values is
  // bounded there; this only has to pass where it passed.
  options.maxDepth = 1024;
  XMLReader reader(collector, options);
  if (reader.parse(std::span<const std::uint8_t>(text))) return dates;
  if (collector.badDate()) {
    return Error(PropertyListErrorDomain, static_cast<std::int64_t>(PropertyListErrorCode::ReadCorrupt),
                 "property list date is not valid");
  }
  // libplist takes lists no XML reader would; its dates stand there.
  return XmlListDates();
}

void XmlListDates::setInto(Value& root) const {
  std::vector<Value*> resolved(containers_.size(), nullptr);
  auto valueAt = [&](const Place& place) -> Value* {
    if (place.container == kTop) return &root;
    Value* parent = resolved[place.container];
    if (parent == nullptr) return nullptr;
    if (const auto* index = std::get_if<std::size_t>(&place.where)) {
      Array* array = parent->asArray();
      return array && *index < array->size() ? &(*array)[*index] : nullptr;
    }
    Dictionary* dictionary = parent->asDictionary();
    return dictionary ? dictionary->find(std::get<std::string>(place.where)) : nullptr;
  };
  for (std::size_t i = 0; i < containers_.size(); ++i) resolved[i] = valueAt(containers_[i]);
  for (const Dated& dated : dates_) {
    Value* value = valueAt(dated.place);
    if (value && value->isDate()) *value = Value(dated.date);
  }
}

}  // namespace platform::base

#pragma once

// Dates of XML property lists as text, read and written here instead of by
// libplist: it writes years before 1000 without their leading zeros, fails
// on dates far out, and reads a year of five digits, a signed year or a
// thirteenth month as some other date without a word.
//
// The text is ISO 8601 in UTC to the second, "2001-01-01T00:00:00Z": years
// below 1000 padded to four digits, later ones with as many as they need,
// years before 1 with a minus sign (year 0 is 1 BC). A fraction of a second
// is read (to the microsecond) but never written. Any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/value.h"

namespace platform::base {

// The text of `date`, floored to the second (never rounded into the next).
std::string xmlDateText(Date date);
// nullopt for text that is not such a date, or one a Date cannot hold.
std::optional<Date> dateOfXmlText(std::string_view text);

// The XML libplist wrote for a tree whose date nodes stand in for `dates`,
// in document order, with each date's own text put in their place.
std::optional<std::string> withXmlDateTexts(std::string_view xml, const std::vector<Date>& dates);

// Every date element of an XML list and where it lies, read with our own
// XML reader, to be set over what libplist read.
class XmlListDates {
 public:
  // An error (in PropertyListErrorDomain) when a date's text is not a date.
  // A list that is not well-formed XML (libplist reads some) gives no dates
  // to set: libplist's own stand.
  static ErrorOr<XmlListDates> read(const Bytes& xml);

  // Sets each date over the date libplist read at its place. A place that
  // is not a date in `root` is left alone: a later duplicate key gave it
  // another value, as libplist keeps the last of duplicates where the first
  // one stood (and so the last date at a place is the one that stays).
  void setInto(Value& root) const;

 private:
  static constexpr std::size_t kTop = static_cast<std::size_t>(-1);
  // A value's place: its container (an index into containers_, or kTop for
  // the top value itself) and its index or key there. Containers are kept
  // once each, so a deep list of many dates costs no copies of its path.
  struct Place {
    std::size_t container = kTop;
    std::variant<std::size_t, std::string> where;
  };
  struct Dated {
    Place place;
    Date date;
  };
  friend class XmlDateCollector;
  std::vector<Place> containers_;  // parents before their children
  std::vector<Dated> dates_;
};

}  // namespace platform::base

#pragma once

// Property-list dates between values and libplist nodes. A list keeps a date
// as a double of seconds since 1 January 2001; libplist holds that double
// but hands it out and takes it in only as 32-bit seconds (1933 to 2068), so
// dates pass through a one-date binary list of our own instead, whole.
// Binary lists keep them to the microsecond (as far as a double does: past
// 2^33 seconds from 2001, before 1729, to within two), XML to the second.
// Any thread.

#include <plist/plist.h>

#include <optional>

#include "platform/base/value.h"

namespace platform::base {

// The date of a PLIST_DATE node; nullopt for one a Date cannot hold (not
// finite, or outside the clock's years, 1678 to 2261).
std::optional<Date> dateOfPlistNode(plist_t node);

// A new PLIST_DATE node (the caller's to free) for `date`: to the
// microsecond, or floored to the second with `wholeSeconds` (XML keeps no
// more, and this way none is rounded up into the next second).
plist_t newPlistDateNode(Date date, bool wholeSeconds);

}  // namespace platform::base

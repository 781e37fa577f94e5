#pragma once

// Property-list dates between values and libplist nodes. A list keeps a date
// as a double of seconds since 1 January 2001; libplist holds that double
// but hands it out and takes it in only as 32-bit seconds (1933 to 2068), so
// dates pass through a one-date binary list of our own instead, whole.
// Binary lists keep them to the microsecond as far as a double does (more
// than 2^33 seconds from 2001, before 1729 or after 2273, a double's steps
// are wider). Any thread.

#include <plist/plist.h>

#include <optional>

#include "platform/base/value.h"

namespace platform::base {

// The date of a PLIST_DATE node, to the nearest microsecond; nullopt for one
// a Date cannot hold (not finite, or more than 292,000 years from 1970).
std::optional<Date> dateOfPlistNode(plist_t node);

// A new PLIST_DATE node (the caller's to free) for `date`.
plist_t newPlistDateNode(Date date);

}  // namespace platform::base

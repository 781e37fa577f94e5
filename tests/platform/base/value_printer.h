#pragma once

#include <ostream>

#include "platform/base/value.h"

namespace platform::base {

// Lets test failures show values as text.
inline void PrintTo(const Value& value, std::ostream* out) { *out << value.description(); }

}  // namespace platform::base

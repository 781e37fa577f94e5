#pragma once

// Regular-expression predicates with ICU syntax and semantics. Any thread.

#include <string>
#include <string_view>

namespace platform::base {

// Whether the WHOLE text matches the pattern (as the predicate "SELF MATCHES
// pattern" decides: anchors are implied). A pattern that does not compile
// gives false and, when `error` is given, a description of the fault.
bool matchesPattern(std::string_view text, std::string_view pattern, std::string* error = nullptr);

// Whether the pattern matches somewhere in the text.
bool containsPattern(std::string_view text, std::string_view pattern, std::string* error = nullptr);

}  // namespace platform::base

/*
 * Each call compiles the ICU pattern afresh and runs it over the text, either against the whole
 * text or anywhere in it. Every ICU failure (compiling, making the matcher, matching) comes back
 * as false, with a message when `error` is given, so false alone does not tell "no match" from
 * "failed".
 */
#include "platform/base/regex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>

namespace platform::base {
namespace {

// Converts UTF-8 to ICU's UTF-16 string; the length is narrowed to a 32-bit count.
icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

// Runs `match` (whole or anywhere) of the pattern over the text.
bool run(std::string_view text, std::string_view pattern, std::string* error, bool whole) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError{};
  const icu::UnicodeString regex = unicode(pattern);
  const icu::UnicodeString input = unicode(text);  // must outlive the matcher
  std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(regex, parseError, status));
  if (U_FAILURE(status) || !compiled) {
    if (error) {
      *error = "invalid regular expression \"" + std::string(pattern) + "\": " + u_errorName(status) +
               " at offset " + std::to_string(parseError.offset);
    }
    return false;
  }
  std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(input, status));
  if (U_FAILURE(status) || !matcher) {
    if (error) *error = std::string("regular expression failed: ") + u_errorName(status);
    return false;
  }
  // A pathological pattern gives up instead of hanging the caller.
  matcher->setTimeLimit(5000, status);
  // The status from setTimeLimit is dropped, so the match still runs if the limit could not be
  // set.
  status = U_ZERO_ERROR;
  const bool found = whole ? matcher->matches(status) : matcher->find(0, status);
  // A match that runs out of time or fails inside ICU ends here as false plus a message.
  if (U_FAILURE(status)) {
    if (error) *error = std::string("regular expression failed: ") + u_errorName(status);
    return false;
  }
  return found;
}

}  // namespace

bool matchesPattern(std::string_view text, std::string_view pattern, std::string* error) {
  return run(text, pattern, error, true);
}

bool containsPattern(std::string_view text, std::string_view pattern, std::string* error) {
  return run(text, pattern, error, false);
}

}  // namespace platform::base

/*
 * Splits the input into lines and holds each reader to a promise, with require failing the run
 * when one breaks. Each line goes through URL parsing and HTTP date parsing. The first line that
 * parses as a URL becomes the base that every later line is resolved against. The whole input,
 * newlines included, goes through percent-escaping and text decoding. A URL that parses must come
 * back the same from its own text.
 */
#pragma once

// Feeds arbitrary text to the readers of URL-ish outside input: URL parsing
// and reference resolution (input lines: a base, then references against
// it), percent-escapes, HTTP dates, and text decoding in the encodings
// servers name. Shared by the libFuzzer target and the replay test.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/date.h"
#include "platform/base/encoding.h"
#include "platform/base/strings.h"
#include "platform/base/url.h"
#include "tests/fuzz/harness_check.h"

namespace courier::fuzz {

namespace url_detail {

inline void requireStableUrl(const platform::base::Url& url) {
  using platform::base::Url;
  // Every component of the reparsed text must equal the first parse's. The calls after that check
  // are made only to run their code.
  const auto again = Url::parse(url.absoluteString());
  require(again.has_value(), "a URL's own text does not parse");
  require(again->scheme() == url.scheme() && again->host() == url.host() && again->port() == url.port() &&
              again->path() == url.path() && again->query() == url.query() &&
              again->fragment() == url.fragment() && again->user() == url.user() &&
              again->password() == url.password(),
          "a URL's own text parses into other components");
  (void)url.filePath();
  (void)url.lastPathComponent();
  (void)url.pathAndQuery();
  if (url.isAbsolute()) (void)url.hostAndPortText();
}

inline void exerciseUrls(const std::vector<std::string_view>& lines) {
  using platform::base::Url;
  std::optional<Url> base;
  for (std::string_view line : lines) {
    const auto url = Url::parse(line);
    if (url) requireStableUrl(*url);
    // The base never changes once set, so if the first line that parses is relative, no line of
    // that input is resolved.
    if (base && base->isAbsolute()) {
      if (const auto resolved = base->resolve(line)) {
        require(resolved->isAbsolute(), "a resolved reference is not absolute");
        requireStableUrl(*resolved);
      }
    }
    // The base line is set after the resolution step, so it is never resolved against itself.
    // Later lines are resolved even if they do not parse on their own.
    if (!base && url) base = url;
  }
}

inline void exerciseEscapes(std::string_view text) {
  using namespace platform::base;
  const std::string escaped = percentEscape(text, kFormValueEscapes);
  // The escaped text may hold only letters, digits and "-._%", and unescaping its bytes must give
  // back the input exactly.
  require(percentUnescapeBytes(escaped) == std::string(text), "percent-escaping does not round-trip");
  for (unsigned char c : escaped) {
    require(std::isalnum(c) || std::string_view("-._%").find(static_cast<char>(c)) != std::string_view::npos,
            "a component escape left a reserved character");
  }
  const auto unescaped = percentUnescape(text);
  // percentUnescape may refuse the text, but any text it returns must be valid UTF-8.
  if (unescaped) require(isValidUtf8(*unescaped), "percentUnescape gave invalid UTF-8");
}

inline void exerciseHttpDate(std::string_view text) {
  using namespace platform::base;
  const auto date = parseHttpDate(text);
  if (!date) return;
  // Parse, format, parse again: the two parsed dates must be equal.
  const std::string formatted = formatHttpDate(*date);
  const auto again = parseHttpDate(formatted);
  require(again.has_value(), "a formatted HTTP date does not parse");
  require(*again == *date, "an HTTP date does not survive formatting");
}

inline void exerciseDecoding(std::string_view bytes) {
  using platform::base::Encoding;
  static constexpr Encoding kEncodings[] = {
      Encoding::UTF8,     Encoding::ASCII,     Encoding::ISOLatin1, Encoding::UTF16, Encoding::UTF16LE,
      Encoding::UTF32,    Encoding::ShiftJIS,  Encoding::EUCJP,     Encoding::ISO2022JP,
      Encoding::GB18030,  Encoding::Big5,      Encoding::EUCKR,     Encoding::WindowsCP1252,
  };
  for (Encoding encoding : kEncodings) {
    const auto text = platform::base::decodeText(bytes, encoding);
    if (text) require(platform::base::isValidUtf8(*text), "decoded text is not valid UTF-8");
    // ISO Latin 1 gives every byte a character, so it may never refuse.
    if (encoding == Encoding::ISOLatin1) require(text.has_value(), "ISO Latin 1 refused a byte");
  }
}

}  // namespace url_detail

inline void exerciseUrlReaders(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> lines;
  // Using "<=" keeps the empty line after a final newline. For "a\n", end is 1, giving "a"; then
  // start is 2, the find fails, and end becomes 2, giving "". Empty input gives one empty line.
  for (std::size_t start = 0; start <= input.size();) {
    const std::size_t end = std::min(input.find('\n', start), input.size());
    lines.push_back(input.substr(start, end - start));
    start = end + 1;
  }
  url_detail::exerciseUrls(lines);
  for (std::string_view line : lines) url_detail::exerciseHttpDate(line);
  url_detail::exerciseEscapes(input);
  url_detail::exerciseDecoding(input);
}

}  // namespace courier::fuzz

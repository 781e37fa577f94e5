// Style sheet references and relative paths of NKWebPageRequest.

#include <strings.h>

#include "cloud/nk_web_page_request.h"
#include "platform/base/strings.h"

namespace courier::cloud {

namespace {

// One "url(...)" reference: where its text starts and ends in the sheet, and
// the reference with white space and quotes taken off.
struct CSSReference {
  // Offsets into the sheet: begin is just after "url(" and end is at the ")", so replacing from
  // begin to end swaps the whole inside, quotes and spaces included.
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string text;
};

// Trims white space, then every leading and trailing quote character, then white space again: `
// "a.png" ` gives "a.png", and a text made only of quotes gives an empty string.
std::string trimQuotes(std::string_view text) {
  std::string out = platform::base::trim(text);
  std::size_t first = out.find_first_not_of("\"'");
  std::size_t last = out.find_last_not_of("\"'");
  out = first == std::string::npos ? std::string() : out.substr(first, last - first + 1);
  return platform::base::trim(out);
}

// Tries each start position in turn with strncasecmp, so "URL(" and "Url(" match too; npos when
// nothing matches from `from` on.
std::size_t findCaseInsensitive(std::string_view text, std::string_view what, std::size_t from) {
  for (std::size_t i = from; i + what.size() <= text.size(); ++i) {
    if (strncasecmp(text.data() + i, what.data(), what.size()) == 0) return i;
  }
  return std::string_view::npos;
}

// Stops at the first "url(" with nothing before its ")" (or without one).
std::vector<CSSReference> scanCSS(std::string_view text) {
  std::vector<CSSReference> references;
  std::size_t position = 0;
  while (true) {
    std::size_t start = findCaseInsensitive(text, "url(", position);
    if (start == std::string_view::npos) break;
    // Skips the four characters of "url(" so the reference starts just after the parenthesis.
    start += 4;
    std::size_t close = text.find(')', start);
    if (close == std::string_view::npos || close == start) break;
    references.push_back({start, close, trimQuotes(text.substr(start, close - start))});
    // Scanning resumes after the ")", so references come out in the order they appear in the
    // sheet.
    position = close + 1;
  }
  return references;
}

// Splits on "/" and drops empty pieces; a leading "/" becomes its own first component, so "/a//b/"
// gives "/", "a", "b" and an absolute path never shares a first component with a relative one.
std::vector<std::string> pathComponents(const std::string& path) {
  std::vector<std::string> components;
  if (path.empty()) return components;
  if (path.front() == '/') components.push_back("/");
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

}  // namespace

std::vector<std::string> NKWebPageRequest::CSSURLsFromString(std::string_view text) {
  std::vector<std::string> urls;
  for (auto& reference : scanCSS(text)) urls.push_back(std::move(reference.text));
  return urls;
}

// A reference whose callback returns nullopt is copied unchanged; otherwise only the text between
// the parentheses is replaced, so url( 'x.png' ) becomes url( followed by the replacement and ")".
std::string NKWebPageRequest::replacingCSSURLs(
    std::string_view text, const std::function<std::optional<std::string>(const std::string&)>& replace) {
  std::string out;
  std::size_t copied = 0;
  for (const auto& reference : scanCSS(text)) {
    auto replacement = replace(reference.text);
    if (!replacement) continue;
    out.append(text.substr(copied, reference.begin - copied));
    out += *replacement;
    copied = reference.end;
  }
  out.append(text.substr(copied));
  return out;
}

// Walks past the shared leading components, adds one ".." for each directory of from left below
// them, then the rest of to: to "/a/b/c.png" from "/a/d/page.html" share "/" and "a" and give
// "../b/c.png". Empty when from is empty or one path is a prefix of the other.
std::string NKWebPageRequest::relativePathTo(const std::string& to, const std::string& from) {
  auto target = pathComponents(to);
  auto origin = pathComponents(from);
  if (origin.empty()) return "";
  std::size_t i = 0;
  while (i < target.size() && i < origin.size() && target[i] == origin[i]) ++i;
  if (i >= target.size() || i >= origin.size()) return "";
  std::vector<std::string> parts;
  for (std::size_t j = i + 1; j < origin.size(); ++j) parts.emplace_back("..");
  for (std::size_t j = i; j < target.size(); ++j) parts.push_back(target[j]);
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : "/") + part;
  return out;
}

}  // namespace courier::cloud

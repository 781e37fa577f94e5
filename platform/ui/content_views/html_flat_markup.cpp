#include "platform/ui/content_views/html_flat_markup.h"

#include <cctype>

#include "platform/base/strings.h"

namespace platform::ui {

namespace {

bool isMarkupNameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '-' || c == '_' || c == '.';
}

bool startsWithLetter(std::string_view html, std::size_t at) {
  return at < html.size() && std::isalpha(static_cast<unsigned char>(html[at]));
}

// The elements whose content the parser reads as raw text, to their end
// tag (as libxml2 does in recovery).
bool isRawTextElement(std::string_view name) {
  return base::equalsIgnoringAsciiCase(name, "script") || base::equalsIgnoringAsciiCase(name, "style");
}

bool isVoidBlockElement(std::string_view name) {
  return base::equalsIgnoringAsciiCase(name, "br") || base::equalsIgnoringAsciiCase(name, "hr");
}

// Where the end tag `</name` starts, from `from`; npos when none does.
std::size_t rawTextEndTag(std::string_view html, std::size_t from, std::string_view name) {
  while ((from = html.find("</", from)) != std::string_view::npos) {
    if (base::equalsIgnoringAsciiCase(html.substr(from + 2, name.size()), name)) return from;
    from += 2;
  }
  return std::string_view::npos;
}

// Finds the `>` ending tags, past quoted attribute values. A quote that is
// never closed quotes nothing (and is not looked for again, so that many
// of them cost one search).
class QuotedTagEnds {
 public:
  explicit QuotedTagEnds(std::string_view html) : html_(html) {}
  std::size_t after(std::size_t at) {
    while (at < html_.size() && html_[at] != '>') {
      if (html_[at] == '=') {
        std::size_t value = at + 1;
        while (value < html_.size() && (html_[value] == ' ' || html_[value] == '\t' || html_[value] == '\n' ||
                                        html_[value] == '\r' || html_[value] == '\f')) {
          ++value;
        }
        if (value < html_.size() && (html_[value] == '"' || html_[value] == '\'')) {
          const bool doubled = html_[value] == '"';
          const std::size_t close = (doubled ? noDouble_ : noSingle_) ? std::string_view::npos
                                                                      : html_.find(html_[value], value + 1);
          if (close != std::string_view::npos) {
            at = close + 1;
            continue;
          }
          (doubled ? noDouble_ : noSingle_) = true;
        }
      }
      ++at;
    }
    return at;
  }

 private:
  std::string_view html_;
  bool noDouble_ = false;
  bool noSingle_ = false;
};

}  // namespace

bool isTextBlockTag(std::string_view name) {
  static const std::string_view blocks[] = {"p", "div", "br", "li", "tr", "h1", "h2", "h3", "h4", "h5",
                                            "h6", "table", "ul", "ol", "section", "article", "header",
                                            "footer", "hr", "dd", "dt", "blockquote", "pre", "body"};
  for (auto b : blocks) {
    if (base::equalsIgnoringAsciiCase(name, b)) return true;
  }
  return false;
}

std::string flatHtmlMarkup(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  QuotedTagEnds tagEnds(html);
  // A <title> inside the title adds nothing to it but an element open.
  bool inTitle = false;
  std::size_t at = 0;
  while (at < html.size()) {
    const std::size_t open = html.find('<', at);
    out.append(html.substr(at, open - at));
    if (open == std::string_view::npos) break;
    at = open;
    // Comments and declarations go through as written.
    if (html.compare(at, 4, "<!--") == 0) {
      const std::size_t end = html.find("-->", at + 4);
      const std::size_t to = end == std::string_view::npos ? html.size() : end + 3;
      out.append(html.substr(at, to - at));
      at = to;
      continue;
    }
    const bool closing = html.compare(at, 2, "</") == 0;
    const std::size_t nameStart = at + (closing ? 2 : 1);
    if (!startsWithLetter(html, nameStart)) {
      if (html.compare(at, 2, "<!") == 0 || html.compare(at, 2, "<?") == 0) {
        const std::size_t end = html.find('>', at);
        const std::size_t to = end == std::string_view::npos ? html.size() : end + 1;
        out.append(html.substr(at, to - at));
        at = to;
        continue;
      }
      // Not markup: text.
      out += '<';
      ++at;
      continue;
    }
    std::size_t nameEnd = nameStart;
    while (nameEnd < html.size() && isMarkupNameCharacter(html[nameEnd])) ++nameEnd;
    const std::string_view name = html.substr(nameStart, nameEnd - nameStart);
    const std::size_t close = tagEnds.after(nameEnd);
    const std::size_t to = close < html.size() ? close + 1 : html.size();
    const std::string_view tag = html.substr(at, to - at);
    at = to;
    if (base::equalsIgnoringAsciiCase(name, "title")) {
      if (inTitle != closing) continue;
      inTitle = !closing;
      out.append(tag);
    } else if (isRawTextElement(name)) {
      if (closing) continue;
      const std::size_t end = rawTextEndTag(html, at, name);
      const std::size_t rawTo = end == std::string_view::npos ? html.size() : tagEnds.after(end + 2) + 1;
      out.append(tag);
      out.append(html.substr(at, std::min(rawTo, html.size()) - at));
      at = std::min(rawTo, html.size());
    } else if (isTextBlockTag(name) && !base::equalsIgnoringAsciiCase(name, "body")) {
      const std::string lower = base::asciiToLower(name);
      out += "<" + lower + ">";
      if (!isVoidBlockElement(lower)) out += "</" + lower + ">";
    }
  }
  return out;
}

}  // namespace platform::ui

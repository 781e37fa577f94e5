#include "platform/ui/content_views/html_flat_markup.h"

#include "platform/base/strings.h"
#include "platform/ui/content_views/html_tokens.h"

namespace platform::ui {

namespace {

// A block's start or end tag as an empty element of its name (lower case).
void appendBlock(std::string& out, const std::string& name) {
  out += "<" + name + ">";
  if (name != "br" && name != "hr") out += "</" + name + ">";
}

// Text as written, but for a `<` (written as a reference, so that it never
// joins what follows into a tag) and NUL bytes (which would end the parse;
// browsers drop them).
void appendText(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '<') {
      out += "&lt;";
    } else if (c != '\0') {
      out += c;
    }
  }
}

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
  std::size_t at = 0;
  while (at < html.size()) {
    const std::size_t open = html.find('<', at);
    appendText(out, html.substr(at, open - at));
    if (open == std::string_view::npos) break;
    at = open;
    // Comments, declarations and processing instructions hold no text.
    if (html.compare(at, 4, "<!--") == 0) {
      at = htmlCommentEnd(html, at);
      continue;
    }
    const bool closing = html.compare(at, 2, "</") == 0;
    const std::size_t nameStart = at + (closing ? 2 : 1);
    if (nameStart >= html.size() || !isAsciiLetter(html[nameStart])) {
      if (html.compare(at, 2, "<!") == 0 || html.compare(at, 2, "<?") == 0 || (closing && nameStart < html.size())) {
        at = htmlBogusCommentEnd(html, at);
      } else {  // not markup: text
        out += "&lt;";
        ++at;
      }
      continue;
    }
    const std::size_t nameEnd = htmlTagNameEnd(html, nameStart);
    const std::string name = base::asciiToLower(html.substr(nameStart, nameEnd - nameStart));
    const std::size_t end = htmlTagEnd(html, nameEnd).end;
    if (end == std::string_view::npos) break;  // a tag the page ends inside is no tag, nor what follows
    at = end;
    if (closing) {
      if (isTextBlockTag(name) && name != "body") appendBlock(out, name);
      continue;
    }
    if (name == "title" || name == "script" || name == "style") {
      // The title's text up to its end tag, markup and all; a script's or a
      // style's is not shown.
      const std::size_t textEnd = htmlRawTextEnd(html, at, name);
      const std::string_view text = html.substr(at, textEnd == std::string_view::npos ? std::string_view::npos : textEnd - at);
      if (name == "title") {
        out += "<title>";
        appendText(out, text);
        out += "</title>";
      }
      if (textEnd == std::string_view::npos) break;
      const std::size_t endTag = htmlTagEnd(html, htmlTagNameEnd(html, textEnd + 2)).end;
      if (endTag == std::string_view::npos) break;
      at = endTag;
    } else if (isTextBlockTag(name) && name != "body") {
      appendBlock(out, name);
    }
  }
  return out;
}

}  // namespace platform::ui

/*
 * Turns an HTML document into plain text and a title without building a tree. Input is first made
 * valid UTF-8, then scanned once: characters outside tags go into the current line, comments and
 * script and style content are dropped, the title is pulled out on its own, and each block-level
 * tag, opening or closing, starts a new line. Entities are decoded only after tags are gone, so an
 * escaped '<' can never start a tag, and collapse() then tidies the white space.
 */
#include "platform/ui/html_text.h"

#include <cctype>
#include <cstdint>
#include <vector>

#include "platform/base/strings.h"

namespace platform::ui {

namespace {

bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view prefix) {
  if (at + prefix.size() > text.size()) return false;
  return base::equalsIgnoringAsciiCase(text.substr(at, prefix.size()), prefix);
}

std::size_t findNoCase(std::string_view text, std::size_t from, std::string_view needle) {
  // Linear case-insensitive scan; npos when the needle does not fit in the rest of the text.
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    if (startsWithNoCase(text, i, needle)) return i;
  }
  return std::string_view::npos;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
  // NUL, surrogates and values past U+10FFFF become U+FFFD; the rest is encoded in one to four
  // bytes, e.g. U+2026 gives E2 80 A6.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Replaces bytes that are not well-formed UTF-8 with U+FFFD, so that text
// from a page in another or a broken encoding can still be laid out.
std::string validUtf8(std::string_view in) {
  if (base::isValidUtf8(in)) return std::string(in);
  std::string out;
  std::size_t i = 0;
  while (i < in.size()) {
    auto c = static_cast<unsigned char>(in[i]);
    // Sequence length is read from the lead byte; a continuation byte or an invalid lead gives 0.
    // Each byte that does not start a valid sequence becomes its own U+FFFD and scanning resumes
    // at the next byte, so "a\xFFb" becomes "a", U+FFFD, "b".
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len > 0 && i + len <= in.size() && base::isValidUtf8(in.substr(i, len))) {
      out.append(in.substr(i, len));
      i += len;
    } else {
      appendUtf8(out, 0xFFFD);
      ++i;
    }
  }
  return out;
}

// Decodes one entity at `text[i]` == '&'; returns the characters consumed
// (0 when it is not an entity, so the '&' stays as it is).
std::size_t decodeEntity(std::string_view text, std::size_t i, std::string& out) {
  std::size_t semi = text.find(';', i);
  // The ';' must come within 10 characters of the '&', so a bare '&' in prose does not swallow
  // text up to some later ';'.
  if (semi == std::string_view::npos || semi - i > 10) return 0;
  std::string_view name = text.substr(i + 1, semi - i - 1);
  if (name.empty()) return 0;
  if (name[0] == '#') {
    std::uint32_t cp = 0;
    // Numeric forms are decimal or, after 'x' or 'X', hex: "&#65;" and "&#x41;" both give 'A',
    // consuming 5 and 6 characters. Any other character means it is not an entity.
    bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return 0;
    for (char d : digits) {
      int v;
      if (d >= '0' && d <= '9') v = d - '0';
      else if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
      else if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
      else return 0;
      cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
      if (cp > 0x10FFFF) cp = 0x110000;  // stays out of range: becomes U+FFFD
    }
    appendUtf8(out, cp);
    return semi - i + 1;
  }
  // Names match case-sensitively, so "&AMP;" stays as text. nbsp maps to an ordinary space, which
  // collapse() then treats as white space.
  static const std::pair<std::string_view, std::uint32_t> named[] = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''},
      {"nbsp", ' '}, {"copy", 0xA9}, {"reg", 0xAE}, {"middot", 0xB7}, {"hellip", 0x2026},
      {"mdash", 0x2014}, {"ndash", 0x2013}, {"ldquo", 0x201C}, {"rdquo", 0x201D}};
  for (auto [n, cp] : named) {
    if (name == n) {
      appendUtf8(out, cp);
      return semi - i + 1;
    }
  }
  return 0;
}

std::string decodeEntities(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '&') {
      std::size_t used = decodeEntity(text, i, out);
      if (used > 0) {
        i += used;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Collapses runs of white space to one space within each line, trims the
// lines and drops empty ones.
std::string collapse(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) {
    std::string collapsed;
    bool space = false;
    for (char c : line) {
      if (isSpace(c)) {
        // A space is only remembered after some text and written before the next character, so
        // leading and trailing runs vanish: "  a \t b  " becomes "a b".
        space = !collapsed.empty();
        continue;
      }
      if (space) collapsed += ' ';
      space = false;
      collapsed += c;
    }
    if (collapsed.empty()) continue;
    if (!out.empty()) out += '\n';
    out += collapsed;
  }
  return out;
}

bool isBlockTag(std::string_view name) {
  static const std::string_view blocks[] = {"p", "div", "br", "li", "tr", "h1", "h2", "h3", "h4", "h5",
                                            "h6", "table", "ul", "ol", "section", "article", "header",
                                            "footer", "hr", "dd", "dt", "blockquote", "pre", "body"};
  for (auto b : blocks) {
    if (base::equalsIgnoringAsciiCase(name, b)) return true;
  }
  return false;
}

// Index just past the '>' that closes the tag starting at `from`, honouring
// quoted attribute values; the end of the text when it never closes.
std::size_t tagEnd(std::string_view html, std::size_t from) {
  char quote = 0;
  for (std::size_t i = from; i < html.size(); ++i) {
    char c = html[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return html.size();
}

}  // namespace

HtmlText extractHtmlText(std::string_view input) {
  std::string valid = validUtf8(input);
  std::string_view html = valid;
  HtmlText result;
  std::vector<std::string> lines(1);
  std::size_t i = 0;
  while (i < html.size()) {
    char c = html[i];
    if (c != '<') {
      lines.back() += c;
      ++i;
      continue;
    }
    if (html.compare(i, 4, "<!--") == 0) {
      std::size_t end = html.find("-->", i + 4);
      i = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    std::size_t j = i + 1;
    bool closing = j < html.size() && html[j] == '/';
    if (closing) ++j;
    std::size_t nameStart = j;
    while (j < html.size() && (std::isalnum(static_cast<unsigned char>(html[j])) != 0)) ++j;
    std::string_view name = html.substr(nameStart, j - nameStart);
    // An empty name followed by '!' or '?', as in a doctype or an XML declaration, is skipped as a
    // tag rather than kept as text.
    if (name.empty() && !(j < html.size() && (html[j] == '!' || html[j] == '?'))) {
      // A lone '<' is text.
      lines.back() += c;
      ++i;
      continue;
    }
    std::size_t end = tagEnd(html, j);
    // Script and style bodies are skipped to the end of the matching closing tag, found
    // case-insensitively; with no closer the rest of the input is dropped.
    if (!closing && (base::equalsIgnoringAsciiCase(name, "script") || base::equalsIgnoringAsciiCase(name, "style"))) {
      std::string closer = "</" + std::string(name);
      std::size_t stop = findNoCase(html, end, closer);
      i = stop == std::string_view::npos ? html.size() : tagEnd(html, stop);
      continue;
    }
    // The title's raw text is decoded and collapsed into result.title and never reaches the body
    // text; an unclosed title runs to the end of the input.
    if (!closing && base::equalsIgnoringAsciiCase(name, "title")) {
      std::size_t stop = findNoCase(html, end, "</title");
      std::string_view raw = html.substr(end, (stop == std::string_view::npos ? html.size() : stop) - end);
      result.title = collapse({decodeEntities(raw)});
      i = stop == std::string_view::npos ? html.size() : tagEnd(html, stop);
      continue;
    }
    // Opening and closing block tags both start a line, leaving empty lines that collapse()
    // removes: "<p>a &amp;  b</p><br>c" yields lines "", "a &amp;  b", "", "c" and text "a &
    // b\nc".
    if (isBlockTag(name)) lines.emplace_back();
    i = end;
  }
  for (auto& line : lines) line = decodeEntities(line);
  result.text = collapse(lines);
  return result;
}

}  // namespace platform::ui

#include "platform/ui/content_views/html_text.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/strings.h"

namespace platform::ui {

namespace {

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

std::string_view nameOf(xmlNodePtr node) { return reinterpret_cast<const char*>(node->name); }

bool isHidden(std::string_view name) { return name == "script" || name == "style"; }

void appendContent(xmlNodePtr node, std::string& out) {
  if (node->content) out += reinterpret_cast<const char*>(node->content);
}

}  // namespace

// The page is parsed by libxml2's forgiving HTML parser into a tree, then
// walked without recursion (documents may nest arbitrarily deep).
HtmlText extractHtmlText(std::string_view input) {
  HtmlText result;
  const std::string valid = base::utf8WithReplacements(input);
  if (valid.empty()) return result;
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> document(
      htmlReadMemory(valid.data(), static_cast<int>(std::min<std::size_t>(valid.size(), INT_MAX)), nullptr,
                     "UTF-8", HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET),
      &xmlFreeDoc);
  if (!document) return result;

  std::vector<std::string> lines(1);
  xmlNodePtr node = document->children;
  while (node != nullptr) {
    bool descend = false;
    if (node->type == XML_ELEMENT_NODE) {
      const std::string_view name = nameOf(node);
      if (name == "title") {
        std::string title;
        for (xmlNodePtr child = node->children; child; child = child->next) {
          if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) appendContent(child, title);
        }
        if (result.title.empty()) result.title = collapse({title});
      } else if (!isHidden(name)) {
        if (isBlockTag(name)) lines.emplace_back();
        descend = node->children != nullptr;
      }
    } else if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      appendContent(node, lines.back());
    }
    if (descend) {
      node = node->children;
      continue;
    }
    // Up until a next sibling turns up; leaving a block element ends its line.
    while (node != nullptr && node->next == nullptr) {
      node = node->parent;
      if (node == nullptr || node == reinterpret_cast<xmlNodePtr>(document.get())) {
        node = nullptr;
        break;
      }
      if (node->type == XML_ELEMENT_NODE && isBlockTag(nameOf(node))) lines.emplace_back();
    }
    if (node != nullptr) {
      if (node->type == XML_ELEMENT_NODE && isBlockTag(nameOf(node))) lines.emplace_back();
      node = node->next;
    }
  }
  result.text = collapse(lines);
  return result;
}

}  // namespace platform::ui

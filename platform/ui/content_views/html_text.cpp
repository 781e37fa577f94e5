#include "platform/ui/content_views/html_text.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/strings.h"
#include "platform/ui/content_views/html_flat_markup.h"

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

bool isHidden(std::string_view name) { return name == "script" || name == "style"; }

// What the parser's events have built so far. Nothing is kept of the tree
// but the elements open (in the parser): a page's depth costs a pointer a
// level.
struct TextCollector {
  std::vector<std::string> lines = std::vector<std::string>(1);
  std::string title;
  bool titleTaken = false;
  int inTitle = 0;
  int hidden = 0;
  int deepestOpen = 0;
};

TextCollector& collectorOf(void* context) {
  return *static_cast<TextCollector*>(static_cast<htmlParserCtxtPtr>(context)->_private);
}

void startElement(void* context, const xmlChar* rawName, const xmlChar**) {
  TextCollector& collector = collectorOf(context);
  collector.deepestOpen = std::max(collector.deepestOpen, static_cast<htmlParserCtxtPtr>(context)->nameNr);
  const std::string_view name = reinterpret_cast<const char*>(rawName);
  if (name == "title") {
    ++collector.inTitle;
  } else if (isHidden(name)) {
    ++collector.hidden;
  } else if (collector.hidden == 0 && collector.inTitle == 0 && isTextBlockTag(name)) {
    collector.lines.emplace_back();
  }
}

void endElement(void* context, const xmlChar* rawName) {
  TextCollector& collector = collectorOf(context);
  const std::string_view name = reinterpret_cast<const char*>(rawName);
  if (name == "title") {
    collector.inTitle = std::max(0, collector.inTitle - 1);
    if (collector.inTitle == 0) collector.titleTaken = collector.titleTaken || !collector.title.empty();
  } else if (isHidden(name)) {
    collector.hidden = std::max(0, collector.hidden - 1);
  } else if (collector.hidden == 0 && collector.inTitle == 0 && isTextBlockTag(name)) {
    collector.lines.emplace_back();
  }
}

void characters(void* context, const xmlChar* text, int length) {
  TextCollector& collector = collectorOf(context);
  const std::string_view chunk(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
  if (collector.inTitle > 0) {
    if (!collector.titleTaken) collector.title += chunk;
  } else if (collector.hidden == 0) {
    collector.lines.back() += chunk;
  }
}

}  // namespace

// The page goes through libxml2's forgiving HTML parser as a stream of
// events, building no tree, flattened first so that however deeply it
// nests the parser holds next to nothing open: a page shown as its text
// because it nests too deeply for layout keeps every word, and its stray
// end tags cost the parser no search through thousands of open elements.
HtmlText extractHtmlText(std::string_view input) {
  HtmlText result;
  const std::string valid = flatHtmlMarkup(base::utf8WithReplacements(input));
  if (valid.empty()) return result;
  std::unique_ptr<htmlParserCtxt, decltype(&htmlFreeParserCtxt)> parser(htmlNewParserCtxt(), &htmlFreeParserCtxt);
  if (!parser) return result;
  htmlSAXHandler handler{};
  handler.startElement = &startElement;
  handler.endElement = &endElement;
  handler.characters = &characters;
  handler.ignorableWhitespace = &characters;
  handler.cdataBlock = &characters;
  handler.initialized = 1;
  // The parser reads through its own copy of the handler.
  *parser->sax = handler;
  TextCollector collector;
  parser->_private = &collector;
  // The text is UTF-8 already: a <meta> naming another charset is not
  // followed.
  xmlDocPtr document =
      htmlCtxtReadMemory(parser.get(), valid.data(), static_cast<int>(std::min<std::size_t>(valid.size(), INT_MAX)),
                         nullptr, "UTF-8",
                         HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                             XML_PARSE_HUGE);
  if (document) xmlFreeDoc(document);
  result.deepestOpenElements = collector.deepestOpen;
  result.title = collapse({collector.title});
  result.text = collapse(collector.lines);
  return result;
}

}  // namespace platform::ui

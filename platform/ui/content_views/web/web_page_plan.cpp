#include "platform/ui/content_views/web/web_page_plan.h"

#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

#include "platform/base/strings.h"
#include "platform/base/url.h"
#include "platform/ui/content_views/html_text.h"
#include "platform/ui/content_views/web/web_css_references.h"
#include "platform/ui/content_views/web/web_page_source.h"
#include "platform/ui/content_views/web/web_stylesheet_imports.h"

namespace platform::ui {

namespace {

// Ends the body's margin where one part meets the next, so that the parts
// stack as the whole page would.
constexpr std::string_view kJoinTop =
    "<style>body{margin-top:0!important;padding-top:0!important;border-top-width:0!important}</style>";
constexpr std::string_view kJoinBottom =
    "<style>body{margin-bottom:0!important;padding-bottom:0!important;border-bottom-width:0!important}</style>";
// The same for the wrappers a part opens again or leaves open; the first
// block inside gives up its top margin too, as the part above ends with the
// bottom margin the two would share.
constexpr std::string_view kContinuedMark = " data-part-continued";
constexpr std::string_view kContinuesMark = " data-part-continues";
// A table cut into parts is named in each by where it starts in the page,
// so that its parts share one set of column widths (web_table_columns.h).
constexpr std::string_view kTableStart = "<table";

std::string tableMark(std::size_t offset) {
  return std::string(" ") + kWebPartTableAttribute + "=\"" + std::to_string(offset) + "\"";
}

constexpr std::string_view kFirstChildMark = " data-part-first";
// The first block is marked rather than matched by :first-child, which has
// litehtml count the siblings before every element of the part: a
// paragraph of thousands of inline elements cost it their square.
constexpr std::string_view kJoinWrappers =
    "<style>[data-part-continued],[data-part-first]{margin-top:0!important}"
    "[data-part-continued]{padding-top:0!important;border-top-width:0!important}"
    "[data-part-continues]{margin-bottom:0!important;padding-bottom:0!important;"
    "border-bottom-width:0!important}li[data-part-continued]{list-style-type:none!important}</style>";

bool isBlockLevelTag(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_P: case GUMBO_TAG_DIV: case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3:
    case GUMBO_TAG_H4: case GUMBO_TAG_H5: case GUMBO_TAG_H6: case GUMBO_TAG_UL: case GUMBO_TAG_OL:
    case GUMBO_TAG_DL: case GUMBO_TAG_TABLE: case GUMBO_TAG_SECTION: case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_HEADER: case GUMBO_TAG_FOOTER: case GUMBO_TAG_NAV: case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_BLOCKQUOTE: case GUMBO_TAG_PRE: case GUMBO_TAG_HR: case GUMBO_TAG_FORM:
    case GUMBO_TAG_FIGURE: case GUMBO_TAG_ADDRESS: case GUMBO_TAG_MAIN: case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_DETAILS: case GUMBO_TAG_CENTER: case GUMBO_TAG_LI: case GUMBO_TAG_DD: case GUMBO_TAG_DT:
      return true;
    default:
      return false;
  }
}

std::string_view attributeOf(const GumboNode* node, const char* name) {
  const GumboAttribute* attribute = gumbo_get_attribute(&node->v.element.attributes, name);
  return attribute && attribute->value ? std::string_view(attribute->value) : std::string_view();
}

bool relMentionsStylesheet(std::string_view rel) {
  return base::asciiToLower(rel).find("stylesheet") != std::string::npos;
}

bool isWebScheme(std::string_view scheme) {
  const std::string lower = base::asciiToLower(scheme);
  return lower == "http" || lower == "https";
}

std::string trimmedReference(std::string_view reference) {
  const auto first = reference.find_first_not_of(" \t\r\n\f");
  if (first == std::string_view::npos) return {};
  const auto last = reference.find_last_not_of(" \t\r\n\f");
  return std::string(reference.substr(first, last - first + 1));
}

std::string escapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

// A page's text, a paragraph per line.
std::string textAsParagraphs(const HtmlText& page) {
  std::string out = "<html><head><meta charset=\"utf-8\"><title>" + escapeHtml(page.title) + "</title></head><body>";
  std::size_t from = 0;
  while (from < page.text.size()) {
    std::size_t end = page.text.find('\n', from);
    if (end == std::string::npos) end = page.text.size();
    out += "<p>" + escapeHtml(std::string_view(page.text).substr(from, end - from)) + "</p>\n";
    from = end + 1;
  }
  return out + "</body></html>";
}

// White space collapsed, cut at kWebPageMaximumTitleBytes on a
// character's boundary.
std::string titleText(const GumboNode* title) {
  std::string collapsed;
  bool space = false;
  const GumboVector& children = title->v.element.children;
  for (unsigned i = 0; i < children.length && collapsed.size() <= kWebPageMaximumTitleBytes; ++i) {
    const auto* child = static_cast<const GumboNode*>(children.data[i]);
    if (child->type != GUMBO_NODE_TEXT && child->type != GUMBO_NODE_WHITESPACE) continue;
    for (const char* c = child->v.text.text; *c && collapsed.size() <= kWebPageMaximumTitleBytes; ++c) {
      if (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r' || *c == '\f') {
        space = !collapsed.empty();
        continue;
      }
      if (space) collapsed += ' ';
      space = false;
      collapsed += *c;
    }
  }
  return cutWebPageTitle(std::move(collapsed));
}

// Elements a part cannot open again and go on inside: a table's rows and
// cells (a row is laid out whole), its caption and columns, raw text,
// forms' fields and foreign content. Tables and their row groups are cut
// between rows, numbered lists between or inside items.
bool isCutInside(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_CAPTION: case GUMBO_TAG_COLGROUP: case GUMBO_TAG_TR: case GUMBO_TAG_TD: case GUMBO_TAG_TH:
    case GUMBO_TAG_SCRIPT: case GUMBO_TAG_STYLE: case GUMBO_TAG_TEXTAREA: case GUMBO_TAG_SELECT:
    case GUMBO_TAG_TEMPLATE: case GUMBO_TAG_IFRAME: case GUMBO_TAG_OBJECT: case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_SVG: case GUMBO_TAG_MATH: case GUMBO_TAG_HEAD: case GUMBO_TAG_TITLE: case GUMBO_TAG_BUTTON:
      return false;
    default:
      return true;
  }
}

bool isTableOrRowGroup(GumboTag tag) {
  return tag == GUMBO_TAG_TABLE || tag == GUMBO_TAG_THEAD || tag == GUMBO_TAG_TBODY || tag == GUMBO_TAG_TFOOT;
}

// An attribute's whole number, as HTML reads `start`, `value` and
// `rowspan`: leading white space, a sign, digits; clamped.
std::optional<long> integerAttribute(const GumboNode* node, const char* name) {
  std::string_view text = attributeOf(node, name);
  while (!text.empty() && std::string_view(" \t\n\r\f").find(text[0]) != std::string_view::npos) text.remove_prefix(1);
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return std::nullopt;
  long value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    value = std::min(value * 10 + (c - '0'), 1'000'000'000L);
  }
  return negative ? -value : value;
}

bool isElement(const GumboNode* node, GumboTag tag) {
  return node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == tag;
}

constexpr std::size_t kRowGroupEnd = 1 << 20;

// The rows a row's cells reach down past it (rowspan 0 reaches to the end
// of its row group).
std::size_t rowsSpannedBelow(const GumboNode* row) {
  std::size_t below = 0;
  const GumboVector& cells = row->v.element.children;
  for (unsigned i = 0; i < cells.length; ++i) {
    const auto* cell = static_cast<const GumboNode*>(cells.data[i]);
    if (!isElement(cell, GUMBO_TAG_TD) && !isElement(cell, GUMBO_TAG_TH)) continue;
    const std::optional<long> span = integerAttribute(cell, "rowspan");
    if (!span || *span < 0) continue;
    const std::size_t reach = *span == 0 || *span > 65534 ? kRowGroupEnd : static_cast<std::size_t>(*span - 1);
    below = std::max(below, reach);
  }
  return below;
}

// How a numbered list counts its items: the number its first item has, and
// the step to the next.
struct ListCount {
  long next = 1;
  long step = 1;
};

ListCount listCountOf(const GumboNode* list) {
  ListCount count;
  if (gumbo_get_attribute(&list->v.element.attributes, "reversed")) {
    count.step = -1;
    long items = 0;
    const GumboVector& children = list->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
      items += isElement(static_cast<const GumboNode*>(children.data[i]), GUMBO_TAG_LI);
    }
    count.next = items;
  }
  if (const std::optional<long> start = integerAttribute(list, "start")) count.next = *start;
  return count;
}

// Wrappers nested deeper than this are not walked into.
constexpr std::size_t kMaximumWrapperChain = 32;

// Where the start tag at `offset` ends its name: a part's copy of a wrapper
// gets its marks there. A re-written tag's name (`o:p` and `x_y` too) runs
// to a space or its ">".
std::size_t tagNameEnd(const std::string& html, std::size_t offset) {
  std::size_t at = offset + 1;
  while (at < html.size() && html[at] != ' ' && html[at] != '>') ++at;
  return at;
}

// Walks the children of `parent` (body, or an element on `chain`), cutting
// where a part has grown to kWebPagePartBytes and a block ends or begins,
// or, failing that, where it has grown to kWebPagePartMaximumBytes, and
// walking into an element too large to stay in one part, or into its text
// to cut it between words.
class PartCutter {
 public:
  // `html` is the source the tree's positions point into; `elementStarts`
  // where each element written there starts, ascending.
  PartCutter(WebPagePlan& plan, const std::string& html, const std::vector<std::size_t>& elementStarts)
      : plan_(plan), html_(html), elementStarts_(elementStarts) {}

  bool cut(const GumboNode* body) {
    walk(body, html_.size());
    if (!started_ || cuts_.empty()) return false;
    plan_.prefix = html_.substr(0, firstOffset_);
    std::size_t from = firstOffset_;
    std::vector<Open> chain;
    for (const Cut& next : cuts_) {
      plan_.parts.push_back(makePart(from, next.offset, chain, next.chain));
      from = next.offset;
      chain = next.chain;
    }
    plan_.parts.push_back(makePart(from, html_.size(), chain, {}));
    return true;
  }

 private:
  // A wrapper open where a part is cut; of a numbered list, also the
  // number of the item there (the one the cut is before or inside).
  struct Open {
    const GumboNode* element;
    long itemNumber = 0;
  };
  struct Cut {
    std::size_t offset;
    std::vector<Open> chain;  // outermost first
  };

  void walk(const GumboNode* parent, std::size_t parentEnd) {
    const GumboVector& children = parent->v.element.children;
    // A table and its row groups are cut only between their children, and
    // a row group not between rows that a cell above spans (unless the
    // part would grow past its most).
    const bool table = isTableOrRowGroup(parent->v.element.tag);
    std::size_t rowsSpanned = 0;
    std::optional<ListCount> list;
    if (parent->v.element.tag == GUMBO_TAG_OL && !chain_.empty() && chain_.back().element == parent) {
      list = listCountOf(parent);
    }
    for (unsigned i = 0; i < children.length; ++i) {
      const auto* child = static_cast<const GumboNode*>(children.data[i]);
      const bool element = child->type == GUMBO_NODE_ELEMENT || child->type == GUMBO_NODE_TEMPLATE;
      // Elements left out of the source (their content written in their
      // place) are walked through.
      const bool leftOut = element && child->v.element.original_tag.length == 0;
      const std::size_t offset = element ? child->v.element.start_pos.offset : child->v.text.start_pos.offset;
      const bool ordered = offset >= lastOffset_ && offset <= html_.size();
      const bool block = element && !leftOut && (table || isBlockLevelTag(child->v.element.tag));
      const bool blank = child->type == GUMBO_NODE_WHITESPACE || child->type == GUMBO_NODE_COMMENT;
      const bool spanned = rowsSpanned > 0 && isElement(child, GUMBO_TAG_TR);
      if (list && isElement(child, GUMBO_TAG_LI)) {
        if (const std::optional<long> value = integerAttribute(child, "value")) list->next = *value;
        chain_.back().itemNumber = list->next;
      }
      if (!started_) {
        if (!ordered || leftOut) return;
        started_ = true;
        firstOffset_ = partFrom_ = offset;
      } else if (ordered && !blank && offset > partFrom_ && (!table || element)) {
        const std::size_t grown = offset - partFrom_;
        const std::size_t elements = elementsBetween(partFrom_, offset);
        if (((grown >= kWebPagePartBytes || elements >= kWebPagePartElements) && (afterBlock_ || block) && !spanned) ||
            grown >= kWebPagePartMaximumBytes || elements >= kWebPagePartMaximumElements) {
          cutAt(offset);
        }
      }
      if (list && isElement(child, GUMBO_TAG_LI)) list->next += list->step;
      if (isElement(child, GUMBO_TAG_TR)) rowsSpanned = std::max(rowsSpanned, rowsSpannedBelow(child) + 1) - 1;
      if (ordered) lastOffset_ = offset;
      if (blank || !ordered) continue;
      const std::size_t end = i + 1 < children.length ? nextOffset(children, i + 1, parentEnd) : parentEnd;
      const bool large =
          end > offset && (end - offset > kWebPagePartMaximumBytes || elementsBetween(offset, end) > kWebPagePartMaximumElements);
      if (!element) {
        if (large && !table) cutText(offset, end);
        afterBlock_ = false;
        continue;
      }
      if (leftOut) {
        if (large) walk(child, end);
        continue;
      }
      afterBlock_ = block || child->v.element.tag == GUMBO_TAG_BR;
      if (!large || !isCutInside(child->v.element.tag) || chain_.size() >= kMaximumWrapperChain) continue;
      chain_.push_back({child});
      // The element's own start is a place to cut; its first child is not.
      afterBlock_ = false;
      walk(child, end);
      chain_.pop_back();
      afterBlock_ = afterBlock_ || block;
    }
  }

  void cutAt(std::size_t offset) {
    cuts_.push_back({offset, chain_});
    partFrom_ = offset;
  }

  // Cuts the text from `from` (escaped, up to the next tag, at most `to`)
  // between words, or between characters where none come.
  void cutText(std::size_t from, std::size_t to) {
    to = std::min(to, html_.find('<', from));
    while (to > partFrom_ && to - partFrom_ > kWebPagePartMaximumBytes) {
      const std::size_t target = std::max(partFrom_ + kWebPagePartBytes, from + 1);
      const std::size_t limit = std::min(to, partFrom_ + kWebPagePartMaximumBytes);
      if (target >= limit) break;
      std::size_t cut = html_.find_first_of(" \t\n\r\f", target);
      if (cut < limit) {
        ++cut;
      } else {
        cut = target;
        while (cut > from && (static_cast<unsigned char>(html_[cut]) & 0xC0) == 0x80) --cut;
        // Not inside a character reference.
        const std::size_t amp = html_.rfind('&', cut);
        if (amp != std::string::npos && amp >= from && cut - amp < 32 && html_.find(';', amp) >= cut) cut = amp;
      }
      if (cut <= partFrom_ || cut <= from || cut >= to) break;
      cutAt(cut);
    }
  }

  std::size_t elementsBetween(std::size_t from, std::size_t to) const {
    const auto first = std::lower_bound(elementStarts_.begin(), elementStarts_.end(), from);
    return static_cast<std::size_t>(std::lower_bound(first, elementStarts_.end(), to) - first);
  }

  // Where the first placed child from `i` on starts, else `fallback`.
  std::size_t nextOffset(const GumboVector& children, unsigned i, std::size_t fallback) const {
    for (; i < children.length; ++i) {
      const auto* child = static_cast<const GumboNode*>(children.data[i]);
      const bool element = child->type == GUMBO_NODE_ELEMENT || child->type == GUMBO_NODE_TEMPLATE;
      if (element && child->v.element.original_tag.length == 0) continue;
      return element ? child->v.element.start_pos.offset : child->v.text.start_pos.offset;
    }
    return fallback;
  }

  static bool holds(const std::vector<Open>& chain, const GumboNode* element) {
    return std::any_of(chain.begin(), chain.end(), [element](const Open& open) { return open.element == element; });
  }

  // A part opens the wrappers it starts inside again (marked as continued
  // from above), and marks those still open where it ends (continued
  // below), so that their edges are drawn once, where the page has them; a
  // numbered list opened again counts on from the item the part begins
  // with.
  WebPagePartRange makePart(std::size_t from, std::size_t to, const std::vector<Open>& open,
                            const std::vector<Open>& openAfter) const {
    WebPagePartRange part{from, to, {}, {}, elementsBetween(from, to)};
    for (const Open& wrapper : open) {
      const GumboStringPiece& tag = wrapper.element->v.element.original_tag;
      const std::size_t at = wrapper.element->v.element.start_pos.offset;
      const std::size_t nameEnd = tagNameEnd(html_, at);
      std::string copy(tag.data, tag.length);
      std::string marks(kContinuedMark);
      if (holds(openAfter, wrapper.element)) marks += kContinuesMark;
      if (wrapper.element->v.element.tag == GUMBO_TAG_TABLE) marks += tableMark(at);
      if (wrapper.element->v.element.tag == GUMBO_TAG_OL) {
        copy = withoutStartAttribute(std::move(copy));
        marks += " start=\"" + std::to_string(wrapper.itemNumber) + "\"";
      }
      copy.insert(std::min(nameEnd - at, copy.size()), marks);
      part.opening += copy;
    }
    for (const Open& wrapper : openAfter) {
      if (holds(open, wrapper.element)) continue;
      part.continuing.push_back(tagNameEnd(html_, wrapper.element->v.element.start_pos.offset));
    }
    return part;
  }

  // A re-written start tag has its attributes as name="value", quotes in
  // values escaped.
  static std::string withoutStartAttribute(std::string tag) {
    constexpr std::string_view kStart = " start=\"";
    const std::size_t at = tag.find(kStart);
    if (at == std::string::npos) return tag;
    const std::size_t close = tag.find('"', at + kStart.size());
    if (close == std::string::npos) return tag;
    return tag.erase(at, close + 1 - at);
  }

  WebPagePlan& plan_;
  const std::string& html_;
  const std::vector<std::size_t>& elementStarts_;
  std::vector<Cut> cuts_;
  std::vector<Open> chain_;
  bool started_ = false;
  bool afterBlock_ = true;
  std::size_t firstOffset_ = 0;
  std::size_t lastOffset_ = 0;
  std::size_t partFrom_ = 0;
};

}  // namespace

double webPagePartWeight(const WebPagePartRange& part) {
  constexpr std::size_t kShortestElementBytes = 8;
  const std::size_t cost = std::max(part.to - part.from, kShortestElementBytes * part.elements);
  return std::max(1.0 / 8, static_cast<double>(cost) / static_cast<double>(kWebPagePartMaximumBytes));
}

std::string cutWebPageTitle(std::string title) {
  if (title.size() <= kWebPageMaximumTitleBytes) return title;
  std::size_t cut = kWebPageMaximumTitleBytes;
  while (cut > 0 && (static_cast<unsigned char>(title[cut]) & 0xC0) == 0x80) --cut;
  title.resize(cut);
  while (!title.empty() && title.back() == ' ') title.pop_back();
  return title;
}

bool isAcceptedBase(const base::Url& base, const std::string& pageURL) {
  auto page = base::Url::parse(pageURL);
  return !page || !isWebScheme(page->scheme()) || isWebScheme(base.scheme());
}

std::string WebPagePlan::partSource(std::size_t index) const {
  if (parts.size() <= 1 || index >= parts.size()) return html;
  std::string source;
  const WebPagePartRange& part = parts[index];
  source.reserve(prefix.size() + kJoinTop.size() + kJoinBottom.size() + kJoinWrappers.size() + part.opening.size() +
                 (part.to - part.from) + part.continuing.size() * kContinuesMark.size() + kFirstChildMark.size());
  source += prefix;
  if (index > 0) source += kJoinTop;
  if (index + 1 < parts.size()) source += kJoinBottom;
  source += kJoinWrappers;
  source += part.opening;
  // The element the part begins with, inside the wrappers it opens again.
  std::size_t firstChild = std::string::npos;
  if (!part.opening.empty()) {
    std::size_t at = part.from;
    while (at < part.to && std::isspace(static_cast<unsigned char>(html[at]))) ++at;
    if (at + 1 < part.to && html[at] == '<' && std::isalpha(static_cast<unsigned char>(html[at + 1]))) {
      firstChild = tagNameEnd(html, at);
    }
  }
  std::size_t from = part.from;
  const auto mark = [&](std::size_t at, std::string_view text) {
    if (at < from || at > part.to) return;
    source.append(html, from, at - from);
    source += text;
    from = at;
  };
  for (std::size_t at : part.continuing) {
    if (at < from || at > part.to) continue;
    if (firstChild <= at) {
      mark(firstChild, kFirstChildMark);
      firstChild = std::string::npos;
    }
    std::string text(kContinuesMark);
    if (at >= kTableStart.size() && html.compare(at - kTableStart.size(), kTableStart.size(), kTableStart) == 0) {
      text += tableMark(at - kTableStart.size());
    }
    mark(at, text);
  }
  if (firstChild != std::string::npos) mark(firstChild, kFirstChildMark);
  source.append(html, from, part.to - from);
  return source;
}

namespace {

// `cutAnySize`: cut as a large page is, however small: the beginning of one.
WebPagePlan planPage(std::string html, const std::string& baseURL, bool cutAnySize) {
  WebPagePlan plan;
  plan.baseURL = baseURL;
  // Parsed once: what follows reads the tree the source was re-written
  // from, its positions in that source.
  std::optional<WellFormedPage> page = WellFormedPage::parse(html, kWebPageMaximumNesting);
  if (!page) {
    plan.textOnly = true;
    page = WellFormedPage::parse(textAsParagraphs(extractHtmlText(html)), kWebPageMaximumNesting);
    // Text far too fine-grained for its budget: an empty page.
    if (!page) page = WellFormedPage::parse({}, kWebPageMaximumNesting);
  }
  html.clear();
  html.shrink_to_fit();
  plan.quirksMode = page->quirksMode();
  const std::string& source = page->source();
  std::vector<std::string> stylesheets;
  std::vector<std::string> images;
  std::vector<std::size_t> imageOffsets;  // of each of images' <img>
  std::vector<std::string> stylePictures;
  // The page's stylesheets in order; a linked one's address as written.
  std::vector<WebPageStyle> styles;
  const GumboNode* body = nullptr;
  bool baseSeen = false;
  std::vector<std::size_t> elementStarts;  // of the elements written, in the order written
  std::vector<const GumboNode*> stack = {page->root()};
  while (!stack.empty()) {
    const GumboNode* node = stack.back();
    stack.pop_back();
    if (node->type != GUMBO_NODE_ELEMENT) continue;
    if (node->v.element.original_tag.length > 0) elementStarts.push_back(node->v.element.start_pos.offset);
    switch (node->v.element.tag) {
      case GUMBO_TAG_TITLE:
        if (plan.title.empty()) plan.title = titleText(node);
        break;
      case GUMBO_TAG_BODY:
        if (!body) body = node;
        break;
      case GUMBO_TAG_BASE:
        if (!baseSeen && !attributeOf(node, "href").empty()) {
          baseSeen = true;
          auto base = base::Url::parse(baseURL);
          auto resolved = base ? base->resolve(trimmedReference(attributeOf(node, "href"))) : std::nullopt;
          if (resolved && isAcceptedBase(*resolved, baseURL)) plan.baseURL = resolved->absoluteString();
        }
        break;
      case GUMBO_TAG_LINK:
        if (relMentionsStylesheet(attributeOf(node, "rel")) && !attributeOf(node, "href").empty()) {
          stylesheets.push_back(trimmedReference(attributeOf(node, "href")));
          if (node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML) {
            styles.push_back({{}, stylesheets.back(), std::string(attributeOf(node, "media"))});
          }
        }
        break;
      case GUMBO_TAG_STYLE:
        // The sheets it imports, and the pictures it names (backgrounds,
        // list bullets).
        if (node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML) {
          styles.push_back({{}, {}, std::string(attributeOf(node, "media"))});
        }
        for (unsigned i = 0; i < node->v.element.children.length; ++i) {
          const auto* text = static_cast<const GumboNode*>(node->v.element.children.data[i]);
          if (text->type != GUMBO_NODE_TEXT && text->type != GUMBO_NODE_WHITESPACE) continue;
          if (node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML) styles.back().text += text->v.text.text;
          for (auto& imported : stylesheetImports(text->v.text.text)) {
            stylesheets.push_back(trimmedReference(imported.reference));
          }
          for (auto& reference : cssPictureReferences(text->v.text.text)) stylePictures.push_back(std::move(reference));
        }
        break;
      case GUMBO_TAG_IMG:
        if (!attributeOf(node, "src").empty()) {
          images.push_back(trimmedReference(attributeOf(node, "src")));
          imageOffsets.push_back(node->v.element.start_pos.offset);
        }
        break;
      default:
        break;
    }
    // Pictures an element's own style names.
    if (const std::string_view style = attributeOf(node, "style"); style.find("url(") != std::string_view::npos) {
      for (auto& reference : cssPictureReferences(style)) stylePictures.push_back(std::move(reference));
    }
    const GumboVector& children = node->v.element.children;
    for (unsigned i = children.length; i > 0; --i) stack.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
  }

  auto base = base::Url::parse(plan.baseURL);
  std::set<std::string> seen;
  auto add = [&](const std::string& reference, std::vector<std::string>& into) -> std::string {
    if (!base) return {};
    auto resolved = base->resolve(reference);
    if (!resolved || !isWebScheme(resolved->scheme())) return {};
    if (seen.insert(resolved->absoluteString()).second) into.push_back(resolved->absoluteString());
    return resolved->absoluteString();
  };
  for (const auto& reference : stylesheets) add(reference, plan.stylesheetURLs);
  for (auto& style : styles) {
    if (!style.url.empty()) {
      auto resolved = base ? base->resolve(style.url) : std::nullopt;
      if (!resolved || !isWebScheme(resolved->scheme())) continue;
      style.url = resolved->absoluteString();
    } else if (style.text.empty()) {
      continue;
    }
    plan.styles.push_back(std::move(style));
  }
  std::vector<std::string> imageURLs;
  for (const auto& reference : images) imageURLs.push_back(add(reference, plan.imageURLs));
  for (const auto& reference : stylePictures) add(reference, plan.imageURLs);

  // In the order written, but for those a <plaintext> left at the end.
  if (!std::is_sorted(elementStarts.begin(), elementStarts.end())) std::sort(elementStarts.begin(), elementStarts.end());
  if (body && (cutAnySize || source.size() > kWebPageWholeLayoutBytes) && !PartCutter(plan, source, elementStarts).cut(body)) {
    plan.parts.clear();
  }
  if (plan.parts.empty()) plan.parts.push_back({0, source.size(), {}, {}, elementStarts.size()});
  plan.outline = outlineWebPage(body, plan.parts, plan.baseURL);
  plan.html = std::move(*page).takeSource();
  for (std::size_t i = 0; i < imageURLs.size(); ++i) {
    if (imageURLs[i].empty()) continue;
    const auto part = std::partition_point(plan.parts.begin(), plan.parts.end(), [&](const WebPagePartRange& range) {
      return range.to <= imageOffsets[i];
    });
    const std::size_t index = part == plan.parts.end() ? plan.parts.size() - 1 : part - plan.parts.begin();
    auto& parts = plan.imageParts[imageURLs[i]];
    if (parts.empty() || parts.back() != index) parts.push_back(index);
  }
  return plan;
}

}  // namespace

WebPagePlan planWebPage(std::string html, const std::string& baseURL) {
  return planPage(std::move(html), baseURL, false);
}

std::size_t webPageBeginningBytes(std::size_t size, double screenHeight) {
  if (size <= 2 * kWebPageProvisionalPlanBytes) return 0;
  constexpr double kDensestBytesPerPoint = 8.0 * kWebPagePartMaximumElements / 32;
  const double wanted = std::clamp(screenHeight * kDensestBytesPerPoint, double{kWebPageProvisionalPlanLeastBytes},
                                   double{kWebPageProvisionalPlanBytes});
  return static_cast<std::size_t>(wanted);
}

std::optional<WebPagePlan> planWebPageBeginning(std::string_view beginning, const std::string& baseURL) {
  std::size_t end = beginning.rfind('<');
  if (end == std::string_view::npos || end == 0) return std::nullopt;
  // A beginning that ends in a long text (a page of one paragraph) keeps
  // that text up to its last word, or its last whole character, outside
  // any character reference: cut at its last tag, it would show nothing.
  if (const std::size_t close = beginning.find('>', end); close != std::string_view::npos) {
    std::size_t cut = beginning.find_last_of(" \t\n\r\f");
    if (cut == std::string_view::npos || cut <= close) {
      cut = beginning.size();
      while (cut > close + 1 && (static_cast<unsigned char>(beginning[cut - 1]) & 0xC0) == 0x80) --cut;
      if (cut > close + 1) --cut;  // the character whose bytes may go on past the beginning
    }
    const std::size_t amp = beginning.rfind('&', cut);
    if (amp != std::string_view::npos && amp > close && beginning.find(';', amp) >= cut) cut = amp;
    end = std::max(end, cut);
  }
  return planPage(std::string(beginning.substr(0, end)), baseURL, true);
}

std::size_t sharedLeadingParts(const WebPagePlan& provisional, const WebPagePlan& whole, std::size_t count) {
  if (provisional.textOnly || whole.textOnly || provisional.prefix != whole.prefix ||
      provisional.baseURL != whole.baseURL || provisional.styles.size() != whole.styles.size()) {
    return 0;
  }
  for (std::size_t i = 0; i < whole.styles.size(); ++i) {
    const WebPageStyle& a = provisional.styles[i];
    const WebPageStyle& b = whole.styles[i];
    if (a.text != b.text || a.url != b.url || a.media != b.media) return 0;
  }
  const std::size_t limit = std::min({count, provisional.parts.size() - 1, whole.parts.size() - 1});
  std::size_t shared = 0;
  while (shared < limit) {
    const WebPagePartRange& a = provisional.parts[shared];
    const WebPagePartRange& b = whole.parts[shared];
    if (a.from != b.from || a.to != b.to || a.opening != b.opening || a.continuing != b.continuing ||
        a.elements != b.elements) {
      break;
    }
    ++shared;
  }
  if (shared == 0) return 0;
  const std::size_t end = whole.parts[shared - 1].to;
  if (provisional.html.size() < end || provisional.html.compare(0, end, whole.html, 0, end) != 0) return 0;
  if (std::string_view(whole.html).substr(0, end).find(kTableStart) != std::string_view::npos) return 0;
  return shared;
}

}  // namespace platform::ui

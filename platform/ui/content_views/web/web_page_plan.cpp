#include "platform/ui/content_views/web/web_page_plan.h"

#include <gumbo.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

#include "platform/base/strings.h"
#include "platform/base/url.h"
#include "platform/ui/content_views/html_text.h"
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

std::string titleText(const GumboNode* title) {
  std::string text;
  const GumboVector& children = title->v.element.children;
  for (unsigned i = 0; i < children.length; ++i) {
    const auto* child = static_cast<const GumboNode*>(children.data[i]);
    if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE) text += child->v.text.text;
  }
  std::string collapsed;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      space = !collapsed.empty();
      continue;
    }
    if (space) collapsed += ' ';
    space = false;
    collapsed += c;
  }
  return collapsed;
}

struct GumboTree {
  GumboOptions options = kGumboDefaultOptions;
  GumboOutput* output = nullptr;
  explicit GumboTree(const std::string& html) {
    options.max_errors = 0;
    output = gumbo_parse_with_options(&options, html.data(), html.size());
  }
  ~GumboTree() {
    if (output) gumbo_destroy_output(&options, output);
  }
  GumboTree(const GumboTree&) = delete;
  GumboTree& operator=(const GumboTree&) = delete;
};

// Where the parts of a body start: after its start tag, each part at least
// kWebPagePartBytes long, cut only where a block ends or begins.
void cutIntoParts(WebPagePlan& plan, const GumboNode* body) {
  const GumboVector& children = body->v.element.children;
  std::size_t firstOffset = 0;
  std::size_t lastOffset = 0;
  bool started = false;
  bool afterBlock = true;
  std::size_t partFrom = 0;
  for (unsigned i = 0; i < children.length; ++i) {
    const auto* child = static_cast<const GumboNode*>(children.data[i]);
    const bool element = child->type == GUMBO_NODE_ELEMENT || child->type == GUMBO_NODE_TEMPLATE;
    // Elements the parser made up have no place in the source.
    const bool placed = !element || child->v.element.original_tag.length > 0;
    const std::size_t offset = element ? child->v.element.start_pos.offset : child->v.text.start_pos.offset;
    const bool ordered = placed && offset >= lastOffset && offset <= plan.html.size();
    const bool block = element && isBlockLevelTag(child->v.element.tag);
    const bool blank = child->type == GUMBO_NODE_WHITESPACE || child->type == GUMBO_NODE_COMMENT;
    if (!started) {
      if (!ordered) return;
      started = true;
      firstOffset = partFrom = offset;
    } else if (ordered && !blank && (afterBlock || block) && offset - partFrom >= kWebPagePartBytes) {
      plan.parts.push_back({partFrom, offset});
      partFrom = offset;
    }
    if (ordered) lastOffset = offset;
    if (!blank) {
      afterBlock = block || (element && child->v.element.tag == GUMBO_TAG_BR);
    }
  }
  if (!started || plan.parts.empty()) {
    plan.parts.clear();
    return;
  }
  plan.parts.push_back({partFrom, plan.html.size()});
  plan.prefix = plan.html.substr(0, firstOffset);
}

}  // namespace

bool isAcceptedBase(const base::Url& base, const std::string& pageURL) {
  const auto isWeb = [](const std::string& scheme) {
    const std::string lower = base::asciiToLower(scheme);
    return lower == "http" || lower == "https";
  };
  auto page = base::Url::parse(pageURL);
  return !page || !isWeb(page->scheme()) || isWeb(base.scheme());
}

std::string WebPagePlan::partSource(std::size_t index) const {
  if (parts.size() <= 1 || index >= parts.size()) return html;
  std::string source;
  const WebPagePartRange& part = parts[index];
  source.reserve(prefix.size() + kJoinTop.size() + kJoinBottom.size() + (part.to - part.from));
  source += prefix;
  if (index > 0) source += kJoinTop;
  if (index + 1 < parts.size()) source += kJoinBottom;
  source.append(html, part.from, part.to - part.from);
  return source;
}

WebPagePlan planWebPage(std::string html, const std::string& baseURL) {
  WebPagePlan plan;
  plan.baseURL = baseURL;
  if (auto source = wellFormedPageSource(html, kWebPageMaximumNesting)) {
    html = std::move(*source);
  } else {
    html = textAsParagraphs(extractHtmlText(html));
    plan.textOnly = true;
  }
  plan.html = std::move(html);

  GumboTree tree(plan.html);
  std::vector<std::string> stylesheets;
  std::vector<std::string> images;
  const GumboNode* body = nullptr;
  bool baseSeen = false;
  std::vector<const GumboNode*> stack = {tree.output->root};
  while (!stack.empty()) {
    const GumboNode* node = stack.back();
    stack.pop_back();
    if (node->type != GUMBO_NODE_ELEMENT) continue;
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
        }
        break;
      case GUMBO_TAG_STYLE:
        for (unsigned i = 0; i < node->v.element.children.length; ++i) {
          const auto* text = static_cast<const GumboNode*>(node->v.element.children.data[i]);
          if (text->type != GUMBO_NODE_TEXT && text->type != GUMBO_NODE_WHITESPACE) continue;
          for (auto& imported : stylesheetImports(text->v.text.text)) {
            stylesheets.push_back(trimmedReference(imported.reference));
          }
        }
        break;
      case GUMBO_TAG_IMG:
        if (!attributeOf(node, "src").empty()) images.push_back(trimmedReference(attributeOf(node, "src")));
        break;
      default:
        break;
    }
    const GumboVector& children = node->v.element.children;
    for (unsigned i = children.length; i > 0; --i) stack.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
  }

  auto base = base::Url::parse(plan.baseURL);
  std::set<std::string> seen;
  auto add = [&](const std::string& reference, std::vector<std::string>& into) {
    if (!base) return;
    auto resolved = base->resolve(reference);
    if (!resolved) return;
    const std::string scheme = base::asciiToLower(resolved->scheme());
    if (scheme != "http" && scheme != "https") return;
    if (seen.insert(resolved->absoluteString()).second) into.push_back(resolved->absoluteString());
  };
  for (const auto& reference : stylesheets) add(reference, plan.stylesheetURLs);
  for (const auto& reference : images) add(reference, plan.imageURLs);

  if (body && plan.html.size() > kWebPageWholeLayoutBytes) cutIntoParts(plan, body);
  if (plan.parts.empty()) plan.parts.push_back({0, plan.html.size()});
  return plan;
}

}  // namespace platform::ui

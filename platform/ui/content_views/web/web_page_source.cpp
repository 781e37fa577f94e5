#include "platform/ui/content_views/web/web_page_source.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <csetjmp>
#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

#include "platform/base/strings.h"
#include "platform/ui/content_views/html_tokens.h"
#include "platform/ui/content_views/web/web_page_plan.h"

namespace platform::ui {

namespace {

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Elements that hold nothing.
bool isVoid(std::string_view name) {
  return isOneOf(name, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "img", "input",
                        "keygen", "link", "meta", "param", "source", "track", "wbr"});
}

// Elements the parser closes by itself when the next of their kind (or
// their container's end) comes: not counted, so that pages that leave them
// open are not taken for deep ones.
bool closesByItself(std::string_view name) {
  return isOneOf(name, {"p", "li", "dt", "dd", "tr", "td", "th", "option", "optgroup", "thead", "tbody", "tfoot",
                        "colgroup", "rb", "rt", "rp"});
}

// Elements whose content is text up to their end tag.
bool holdsRawText(std::string_view name) {
  return isOneOf(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes"});
}

// Gumbo's memory for one parse, given back all at once. The parser can be
// made to build a tree far larger than the page (formatting elements it
// reopens in every next block, each with attributes of its own), so what
// it takes is bounded: past the budget the parse is abandoned.
class ParseArena {
 public:
  explicit ParseArena(std::size_t budget) : budget_(budget) {}
  static void* allocate(void* userdata, std::size_t size) {
    auto* arena = static_cast<ParseArena*>(userdata);
    size = (size + 15) & ~std::size_t{15};
    arena->taken_ += size;
    if (arena->taken_ > arena->budget_) std::longjmp(arena->abandon_, 1);
    if (size > arena->left_) {
      const std::size_t chunk = std::max(size, kChunkBytes);
      arena->chunks_.push_back(std::make_unique_for_overwrite<std::byte[]>(chunk));
      arena->next_ = arena->chunks_.back().get();
      arena->left_ = chunk;
    }
    void* block = arena->next_;
    arena->next_ += size;
    arena->left_ -= size;
    return block;
  }
  static void deallocate(void*, void*) {}
  std::jmp_buf& abandon() { return abandon_; }

 private:
  static constexpr std::size_t kChunkBytes = 1 << 20;
  std::size_t budget_;
  std::size_t taken_ = 0;
  std::vector<std::unique_ptr<std::byte[]>> chunks_;
  std::byte* next_ = nullptr;
  std::size_t left_ = 0;
  std::jmp_buf abandon_;
};

// What gumbo may take for a page of `bytes`: many times the page, as a
// tree of small nodes does.
std::size_t parseBudget(std::size_t bytes) { return 64 * 1024 * 1024 + 40 * bytes; }

// A page parsed into the arena; null when the parse went past its budget.
// The tree lives as long as the arena.
GumboOutput* parseInto(ParseArena& arena, const std::string& html) {
  GumboOptions options = kGumboDefaultOptions;
  // Errors are not wanted, and each would copy the open elements.
  options.max_errors = 0;
  options.allocator = &ParseArena::allocate;
  options.deallocator = &ParseArena::deallocate;
  options.userdata = &arena;
  // Nothing with a destructor lives in this frame: the arena leaves it by
  // a long jump when the parse goes past its budget.
  if (setjmp(arena.abandon()) != 0) return nullptr;
  return gumbo_parse_with_options(&options, html.data(), html.size());
}

bool isElement(const GumboNode* node) {
  return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

const GumboVector& childrenOf(const GumboNode* node) {
  return node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
}

GumboNode* childAt(const GumboVector& children, unsigned i) { return static_cast<GumboNode*>(children.data[i]); }

bool isNameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' || c == '.' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The element's name as the parser read it; empty (the element left out,
// its content written in its place) when that name is not one that reads
// back as the same element: a name runs to white space, "/" or ">", so
// `<style\x15>` opens an element of that name, not a <style>.
std::string tagName(const GumboNode* node) {
  const GumboElement& element = node->v.element;
  if (element.tag_namespace == GUMBO_NAMESPACE_SVG && element.original_tag.length > 0) {
    if (const char* svgName = gumbo_normalize_svg_tagname(&element.original_tag)) return svgName;
  }
  if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
  const std::string_view original(element.original_tag.data, element.original_tag.length);
  if (original.size() < 2 || original[0] != '<') return {};
  std::string name(original.substr(1, htmlTagNameEnd(original, 1) - 1));
  for (char& c : name) {
    if (!isNameCharacter(c)) return {};
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (name.empty() || !std::isalpha(static_cast<unsigned char>(name.front()))) return {};
  return name;
}

void appendEscaped(std::string& out, std::string_view text, bool attribute) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += attribute ? "<" : "&lt;";
        break;
      case '>':
        out += attribute ? ">" : "&gt;";
        break;
      case '"':
        out += attribute ? "&quot;" : "\"";
        break;
      default:
        out += c;
    }
  }
}

bool isAttributeName(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) > 0x20 && c != '"' && c != '\'' && c != '<' && c != '>' && c != '=' &&
           c != '/' && c != 0x7F;
  });
}

// Inline elements that only dress their content: one nested inside more
// than kMaximumDressing others is left out and its content written in its
// place. A pile of formatting elements left open around the blocks that
// follow (or reopened by the parser in each of them) would otherwise be
// carried by every part of the page and walked again for every box drawn.
bool onlyDresses(std::string_view name) {
  return isOneOf(name, {"b", "i", "u", "s", "em", "strong", "font", "span", "small", "big", "tt", "code", "strike",
                        "sub", "sup", "mark", "cite", "dfn", "kbd", "samp", "var", "abbr", "q", "nobr", "bdi",
                        "bdo", "label", "time", "data", "ins", "del"});
}
constexpr int kMaximumDressing = 24;

bool isStylesheetLink(const GumboElement& element) {
  const GumboAttribute* rel = gumbo_get_attribute(&element.attributes, "rel");
  if (!rel || !rel->value) return false;
  std::string lower(rel->value);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("stylesheet") != std::string::npos;
}

// Whether the element before `children[index]`, comments aside, is a <br>.
bool followsBreak(const GumboVector& children, unsigned index) {
  while (index > 0) {
    const auto* previous = static_cast<const GumboNode*>(children.data[--index]);
    if (previous->type == GUMBO_NODE_COMMENT) continue;
    return previous->type == GUMBO_NODE_ELEMENT && previous->v.element.tag == GUMBO_TAG_BR &&
           previous->v.element.tag_namespace == GUMBO_NAMESPACE_HTML;
  }
  return false;
}

bool isQuotable(const char* text) { return text && std::string_view(text).find('"') == std::string_view::npos; }

void appendDoctype(std::string& out, const GumboDocument& document) {
  if (!document.has_doctype) return;
  std::string name;
  for (const char* c = document.name; c && *c && isNameCharacter(*c); ++c) name += *c;
  out += "<!DOCTYPE " + (name.empty() ? std::string("html") : name);
  const bool publicId = isQuotable(document.public_identifier) && *document.public_identifier;
  const bool systemId = isQuotable(document.system_identifier) && *document.system_identifier;
  if (publicId) {
    out += std::string(" PUBLIC \"") + document.public_identifier + "\"";
    if (systemId) out += std::string(" \"") + document.system_identifier + "\"";
  } else if (systemId) {
    out += std::string(" SYSTEM \"") + document.system_identifier + "\"";
  }
  out += ">";
}

// Writes `root` and what it holds, moving the tree's positions onto what
// is written (WellFormedPage); no recursion, however deep the tree. Start
// tags get their `original_tag` length here and its data once the
// writing is done and the text no longer moves. `deepest` is how deeply
// the tree's elements nest.
std::string serialised(GumboNode* root, std::size_t& deepest) {
  std::string out;
  deepest = 0;
  // Where <plaintext> ended the page: it holds the rest, so no end tag may
  // follow it.
  std::size_t end = std::string::npos;
  struct Open {
    GumboNode* node;
    std::string name;  // empty for the document and for elements left out
    bool raw = false;
    unsigned next = 0;
    bool dresses = false;
    bool silent = false;  // left out with all it holds (a style), counted all the same
    // Of a title: the bytes of text it may still hold. Never drawn and
    // named by the first kWebPageMaximumTitleBytes, a title of megabytes
    // would only cost its part the layout of every word it holds.
    std::size_t titleRoom = std::numeric_limits<std::size_t>::max();
  };
  int dressing = 0;  // open elements that only dress their content
  std::vector<Open> stack;
  appendDoctype(out, root->v.document);
  stack.push_back({root, {}});
  while (!stack.empty()) {
    Open& open = stack.back();
    const GumboVector& children = childrenOf(open.node);
    if (open.next >= children.length) {
      if (open.raw && open.name == "plaintext") end = std::min(end, out.size());
      if (!open.name.empty() && !open.silent) out += "</" + open.name + ">";
      dressing -= open.dresses;
      stack.pop_back();
      continue;
    }
    GumboNode* child = childAt(children, open.next++);
    switch (child->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_CDATA:
      case GUMBO_NODE_WHITESPACE:
        child->v.text.start_pos.offset = static_cast<unsigned>(out.size());
        if (open.silent) break;
        if (open.titleRoom < std::numeric_limits<std::size_t>::max()) {
          std::string_view text = child->v.text.text;
          if (text.size() > open.titleRoom) {
            std::size_t cut = open.titleRoom;
            while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
            text = text.substr(0, cut);
          }
          open.titleRoom -= text.size();
          appendEscaped(out, text, false);
        } else if (open.raw) {
          out += child->v.text.text;
        } else {
          appendEscaped(out, child->v.text.text, false);
        }
        break;
      case GUMBO_NODE_COMMENT:
        child->v.text.start_pos.offset = static_cast<unsigned>(out.size());
        break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        deepest = std::max(deepest, stack.size());
        std::string name = tagName(child);
        const bool html = child->v.element.tag_namespace == GUMBO_NAMESPACE_HTML;
        const bool raw = html && isOneOf(name, {"script", "style", "xmp", "iframe", "noembed", "noframes", "plaintext"});
        const std::size_t start = out.size();
        child->v.element.start_pos.offset = static_cast<unsigned>(start);
        child->v.element.original_tag = {nullptr, 0};
        // The page's styles are read from the tree and parsed once for
        // all of its parts; what they hold still counts toward the depth.
        if (open.silent || (html && (name == "style" || (name == "link" && isStylesheetLink(child->v.element))))) {
          Open left{child, {}};
          left.silent = true;
          stack.push_back(std::move(left));
          break;
        }
        const bool dresses = html && onlyDresses(name);
        if (dresses && dressing >= kMaximumDressing) name.clear();
        if (!name.empty()) {
          out += "<" + name;
          const GumboVector& attributes = child->v.element.attributes;
          for (unsigned i = 0; i < attributes.length; ++i) {
            const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[i]);
            if (!attribute->name || !isAttributeName(attribute->name)) continue;
            out += " ";
            out += attribute->name;
            out += "=\"";
            appendEscaped(out, attribute->value ? attribute->value : "", true);
            out += "\"";
          }
          // A line break right after another leaves an empty line: marked
          // here, as a selector of siblings costs the layout engine a walk
          // of all the siblings before.
          if (html && name == "br" && followsBreak(children, open.next - 1) &&
              !gumbo_get_attribute(&attributes, kBreakAfterBreak)) {
            out += " ";
            out += kBreakAfterBreak;
            out += "=\"\"";
          }
          out += ">";
          child->v.element.original_tag.length = out.size() - start;
          const GumboVector& grandchildren = child->v.element.children;
          // The parser drops a line feed right after these start tags.
          if ((name == "pre" || name == "textarea" || name == "listing") && grandchildren.length > 0) {
            const auto* first = childAt(grandchildren, 0);
            if ((first->type == GUMBO_NODE_TEXT || first->type == GUMBO_NODE_WHITESPACE) &&
                first->v.text.text[0] == '\n') {
              out += "\n";
            }
          }
          if (child->v.element.tag_namespace == GUMBO_NAMESPACE_HTML && isVoid(name)) break;
        }
        const bool counted = dresses && !name.empty();
        dressing += counted;
        const bool title = html && name == "title";
        stack.push_back({child, std::move(name), raw, 0, counted});
        if (title) stack.back().titleRoom = kWebPageMaximumTitleBytes;
        break;
      }
      default:  // the document
        break;
    }
  }
  if (end < out.size()) out.resize(end);
  return out;
}

// Points the start tags recorded by serialised() into `source`; what lay
// past the end of it (after a <plaintext>) is moved to its end.
void placeStartTags(GumboNode* root, const std::string& source) {
  std::vector<GumboNode*> stack = {root};
  while (!stack.empty()) {
    GumboNode* node = stack.back();
    stack.pop_back();
    if (node->type == GUMBO_NODE_DOCUMENT || isElement(node)) {
      if (isElement(node)) {
        GumboElement& element = node->v.element;
        if (element.start_pos.offset + element.original_tag.length > source.size()) {
          element.start_pos.offset = static_cast<unsigned>(source.size());
          element.original_tag.length = 0;
        }
        element.original_tag.data = element.original_tag.length > 0 ? source.data() + element.start_pos.offset : nullptr;
      }
      const GumboVector& children = childrenOf(node);
      for (unsigned i = 0; i < children.length; ++i) stack.push_back(childAt(children, i));
    } else {
      node->v.text.start_pos.offset = std::min(node->v.text.start_pos.offset, static_cast<unsigned>(source.size()));
    }
  }
}

}  // namespace

int estimatedNestingDepth(std::string_view html, int limit) {
  std::vector<std::string> open;
  int foreign = 0;  // open <svg> and <math> elements, where `<x/>` closes itself
  int deepest = 0;
  std::size_t at = 0;
  const std::size_t size = html.size();
  std::string name;
  // Comments, tags and raw text end where the parser ends them: what it
  // reads as markup is never skipped here (at worst, what it reads as text
  // is counted).
  while ((at = html.find('<', at)) != std::string_view::npos) {
    if (at + 1 >= size) break;
    const char next = html[at + 1];
    if (next == '!') {
      at = html.compare(at, 4, "<!--") == 0 ? htmlCommentEnd(html, at) : htmlBogusCommentEnd(html, at);
      continue;
    }
    if (next == '?') {
      at = htmlBogusCommentEnd(html, at);
      continue;
    }
    const bool closing = next == '/';
    const std::size_t nameStart = at + (closing ? 2 : 1);
    if (nameStart >= size || !isAsciiLetter(html[nameStart])) {
      at = closing ? htmlBogusCommentEnd(html, at) : at + 1;
      continue;
    }
    const std::size_t nameEnd = htmlTagNameEnd(html, nameStart);
    name.assign(html.substr(nameStart, nameEnd - nameStart));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const HtmlTagEnd tag = htmlTagEnd(html, nameEnd);
    if (tag.end == std::string_view::npos) break;  // the parser drops the tag and the rest
    at = tag.end;
    if (closing) {
      const auto match = std::find(open.rbegin(), open.rend(), name);
      if (match == open.rend()) continue;
      const auto keep = static_cast<std::size_t>(open.rend() - match) - 1;
      for (std::size_t i = keep; i < open.size(); ++i) foreign -= open[i] == "svg" || open[i] == "math";
      open.resize(keep);
      continue;
    }
    if (name == "plaintext") break;  // the rest is text
    // Inside <svg> and <math> these are elements like any other.
    if (foreign == 0 && holdsRawText(name)) {
      const std::size_t end = htmlRawTextEnd(html, at, name);
      if (end == std::string_view::npos) break;
      at = end;
      continue;
    }
    if (isVoid(name) || closesByItself(name)) continue;
    if (foreign > 0 && tag.selfClosing) continue;
    foreign += name == "svg" || name == "math";
    open.push_back(name);
    deepest = std::max(deepest, static_cast<int>(open.size()));
    if (deepest > limit) break;
  }
  return deepest;
}

struct WellFormedPage::Tree {
  explicit Tree(std::size_t budget) : arena(budget) {}
  ParseArena arena;
  GumboOutput* output = nullptr;
  std::string source;
};

WellFormedPage::WellFormedPage(std::unique_ptr<Tree> tree) : tree_(std::move(tree)) {}
WellFormedPage::WellFormedPage(WellFormedPage&&) noexcept = default;
WellFormedPage& WellFormedPage::operator=(WellFormedPage&&) noexcept = default;
WellFormedPage::~WellFormedPage() = default;

const GumboNode* WellFormedPage::root() const { return tree_->output->root; }
const std::string& WellFormedPage::source() const { return tree_->source; }
bool WellFormedPage::quirksMode() const {
  const GumboDocument& document = tree_->output->document->v.document;
  if (document.doc_type_quirks_mode == GUMBO_DOCTYPE_QUIRKS) return true;
  // gumbo reads an absent system identifier as an empty one and so misses
  // the HTML 4.01 doctypes that mean quirks mode only without one.
  if (document.system_identifier && *document.system_identifier) return false;
  const std::string publicId = base::asciiToLower(document.public_identifier ? document.public_identifier : "");
  return publicId.starts_with("-//w3c//dtd html 4.01 frameset//") ||
         publicId.starts_with("-//w3c//dtd html 4.01 transitional//");
}
std::string WellFormedPage::takeSource() && { return std::move(tree_->source); }

std::optional<WellFormedPage> WellFormedPage::parse(const std::string& html, int maximumNesting) {
  if (estimatedNestingDepth(html, maximumNesting) > maximumNesting) return std::nullopt;
  auto tree = std::make_unique<Tree>(parseBudget(html.size()));
  tree->output = parseInto(tree->arena, html);
  if (!tree->output) return std::nullopt;
  std::size_t deepest = 0;
  tree->source = serialised(tree->output->document, deepest);
  if (deepest > static_cast<std::size_t>(maximumNesting)) return std::nullopt;
  placeStartTags(tree->output->document, tree->source);
  return WellFormedPage(std::move(tree));
}

std::optional<std::string> wellFormedPageSource(const std::string& html, int maximumNesting) {
  auto page = WellFormedPage::parse(html, maximumNesting);
  if (!page) return std::nullopt;
  return std::move(*page).takeSource();
}

}  // namespace platform::ui

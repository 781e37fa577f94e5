/*
 * Builds one part of a page and answers questions about it, from one of two sources: a litehtml
 * document that layOut parses and lays out, or a WebPartRecord that fromRecord adopts when the
 * part was laid out elsewhere. Each query (draw, linkAt, anchorTop, text, lines) first checks
 * recorded_ and otherwise reads document_; a part with neither draws nothing and answers empty.
 * record turns a live part into a WebPartRecord by drawing it into a display list and collecting
 * its links, anchors, lines and outline places. outlinePlaces is worked out on its first call and
 * cached in outlinePlaces_, and record reuses that cache.
 */
#include "platform/ui/content_views/web/web_page_part.h"

#include <algorithm>
#include <vector>

#include "platform/graphics/context.h"
#include "platform/ui/content_views/web/web_absolute_in_line.h"
#include "platform/ui/content_views/web/web_default_stylesheet.h"
#include "platform/ui/content_views/web/web_element_leaves.h"
#include "platform/ui/content_views/web/web_glued_words.h"
#include "platform/ui/content_views/web/web_line_breaks.h"
#include "platform/ui/content_views/web/web_margin_collapse.h"
#include "platform/ui/content_views/web/web_text_styles.h"
#include "platform/ui/content_views/web/web_word_breaks.h"

namespace platform::ui {

// Each call makes a fresh context with the default stylesheet already loaded, so callers that want
// to share one keep the returned pointer.
std::shared_ptr<litehtml::context> makeWebLayoutContext() {
  auto context = std::make_shared<litehtml::context>();
  context->load_master_stylesheet(kWebDefaultStylesheet);
  return context;
}

std::unique_ptr<WebPagePart> WebPagePart::layOut(const WebPageLayoutInputs& inputs, std::size_t index, int width,
                                                 graphics::Size viewport) {
  std::unique_ptr<WebPagePart> part(new WebPagePart());
  // Checked before any work: an abandoned page yields a part with no container or document, height
  // 0.
  if (inputs.abandoned && inputs.abandoned()) return part;
  part->context_ = inputs.context;
  part->container_ =
      std::make_unique<WebDocumentContainer>(inputs.plan->baseURL, inputs.resources, inputs.widths, viewport);
  part->container_->setAbandoned(inputs.abandoned);
  part->container_->setQuirksMode(inputs.plan->quirksMode);
  // Keyed by this part's index and width, so the parts of one cut table agree on column widths.
  part->container_->setTableColumns(inputs.tableColumns, index, width);
  if (inputs.styles) {
    part->styles_ = inputs.styles->stylesFor(*inputs.plan, inputs.resources, *inputs.context, viewport);
  }
  // The re-written source is kept here because holdsRidingWords inspects this same text after
  // layout.
  const std::string source = keepUnbreakableTextTogether(inputs.plan->partSource(index));
  part->document_ = litehtml::document::createFromUTF8(source.c_str(), part->container_.get(), part->context_.get(),
                                                       part->styles_ ? &part->styles_->sheet() : nullptr);
  // litehtml's parse cannot be stopped; what follows it can.
  if (part->document_ && !(inputs.abandoned && inputs.abandoned())) {
    const std::size_t parts = inputs.plan->parts.size();
    applyWebTextStyles(part->document_->root(), part->container_->get_default_font_size());
    // For three parts, part 0 gets {false, true}, part 1 {true, true} and part 2 {true, false}; an
    // index past the end gets {false, false}.
    collapseWebMargins(part->document_->root(),
                       {.continuesFromAbove = index > 0 && index < parts, .continuesBelow = index + 1 < parts});
    // A width of 0 or less is laid out at 1.
    part->document_->render(std::max(1, width));
    // A second layout happens only when breakOverflowingWords reports that it changed the tree.
    if (breakOverflowingWords(part->document_->root())) part->document_->render(std::max(1, width));
    placeAbsoluteElementsInTheirLine(part->document_->root());
    if (holdsRidingWords(source)) placeGluedWords(part->document_->root(), *part->container_);
    // If the page was abandoned after parsing, these passes are skipped and height_ stays 0 even
    // though a document exists.
    part->height_ = std::max(0, part->document_->height());
  }
  return part;
}

// The record's fonts are adopted into this part's own container, and the outline runs are
// rewritten to use the container's font ids; document_ stays null, so every query reads recorded_.
std::unique_ptr<WebPagePart> WebPagePart::fromRecord(WebPartRecord record, const std::string& baseURL,
                                                     std::shared_ptr<const WebPageResources> resources,
                                                     std::shared_ptr<WebTextWidths> widths, graphics::Size viewport) {
  std::unique_ptr<WebPagePart> part(new WebPagePart());
  part->container_ = std::make_unique<WebDocumentContainer>(baseURL, std::move(resources), std::move(widths), viewport);
  const auto fonts = record.display.adoptFonts(*part->container_);
  for (auto& [node, place] : record.outlinePlaces) {
    for (WebOutlineRun& run : place.runs) {
      auto it = fonts.find(run.font);
      // A run whose font the record did not carry gets 0, which record() also treats as no font.
      run.font = it == fonts.end() ? 0 : it->second;
    }
  }
  part->height_ = record.height;
  // When not shown, outlinePlaces_ stays unset, and a later outlinePlaces call yields an empty map
  // because there is no document.
  if (record.shown) part->outlinePlaces_ = std::move(record.outlinePlaces);
  part->recorded_ = std::move(record);
  return part;
}

WebPartRecord WebPagePart::record(const WebPagePlan& plan, std::size_t index, bool shown) const {
  WebPartRecord out;
  out.height = height_;
  out.width = width();
  out.title = title();
  // Height, width and title are always filled in; everything below needs a shown part with a root
  // element.
  out.shown = shown && document_ && document_->root();
  if (!out.shown) return out;
  out.text = text();
  for (WebTextLine& line : lines()) out.lines.push_back({std::move(line.text), line.box});
  // Links and anchors, in document order: an element inside a link after
  // the link's own box.
  std::vector<std::pair<litehtml::element::ptr, std::string>> stack = {{document_->root(), std::string()}};
  while (!stack.empty()) {
    // Each entry carries the href of its nearest enclosing link, so every box inside a link is
    // recorded as a link too.
    auto [element, href] = std::move(stack.back());
    stack.pop_back();
    const char* tag = element->get_tagName();
    const bool isLink = tag && std::string_view(tag) == "a";
    if (isLink) {
      // An <a> without href keeps the href inherited from outside it.
      if (const char* target = element->get_attr("href")) href = container_->resolve(target);
    }
    const litehtml::position at = element->get_placement();
    // Boxes with zero width or height are left out, so only areas that can be hit are recorded.
    if (!href.empty() && at.width > 0 && at.height > 0) {
      out.links.push_back({{{double(at.x), double(at.y)}, {double(at.width), double(at.height)}}, href});
    }
    const char* id = element->get_attr("id");
    if (id && *id) out.anchors.emplace_back(id, double(at.y));
    if (isLink) {
      if (const char* name = element->get_attr("name"); name && *name) out.anchors.emplace_back(name, double(at.y));
    }
    // Children are pushed last to first so that they pop in document order, giving pre-order
    // output.
    for (std::size_t i = element->get_children_count(); i > 0; --i) {
      stack.emplace_back(element->get_child(static_cast<int>(i - 1)), href);
    }
  }
  // Goes through the cached outlinePlaces, so a part asked earlier with other arguments returns
  // those earlier places.
  if (index < plan.parts.size()) out.outlinePlaces = outlinePlaces(plan.outline, index, plan.parts[index].from);
  WebDisplayList& list = out.display;
  WebDrawTarget target{nullptr, nullptr, &list};
  // A clip far larger than the part, so the display list records everything; for width 800 and
  // height 3000 it spans x from -1000000 to 1000800.
  const litehtml::position everything(-1000000, -1000000, 2000000 + out.width, 2000000 + height_);
  document_->draw(reinterpret_cast<litehtml::uint_ptr>(&target), 0, 0, &everything);
  // Fonts that outline runs use but drawing did not touch are added, so that the record can
  // measure outline text after adoption.
  for (const auto& [node, place] : out.outlinePlaces) {
    for (const WebOutlineRun& run : place.runs) {
      if (run.font == 0 || list.fonts().contains(run.font)) continue;
      if (const WebFontRequest* request = container_->fontRequestOf(run.font)) list.fonts().emplace(run.font, *request);
    }
  }
  return out;
}

WebPagePart::~WebPagePart() {
  // The document goes first: its elements hand their fonts back to the
  // container.
  document_.reset();
}

// The clip is truncated to integers and widened by one point on each side; a clip at (10.5, 20.7)
// sized 100 by 50 becomes the area (9, 19) sized 102 by 52.
void WebPagePart::draw(graphics::Context& context, graphics::Point origin, const graphics::Rect& clip,
                       WebPageAnimations* animations) {
  WebDrawTarget target{&context, animations};
  if (recorded_) {
    const litehtml::position area(static_cast<int>(clip.origin.x) - 1, static_cast<int>(clip.origin.y) - 1,
                                  static_cast<int>(clip.size.width) + 2, static_cast<int>(clip.size.height) + 2);
    recorded_->display.draw(*container_, reinterpret_cast<litehtml::uint_ptr>(&target), static_cast<int>(origin.x),
                            static_cast<int>(origin.y), area);
    return;
  }
  if (!document_) return;
  const litehtml::position area(static_cast<int>(clip.origin.x) - 1, static_cast<int>(clip.origin.y) - 1,
                                static_cast<int>(clip.size.width) + 2, static_cast<int>(clip.size.height) + 2);
  document_->draw(reinterpret_cast<litehtml::uint_ptr>(&target), static_cast<int>(origin.x),
                  static_cast<int>(origin.y), &area);
}

// Recorded links are searched from the last, so a box recorded inside a link, which comes after
// the link's own box, wins over it. The live path hit-tests the deepest element and climbs to the
// nearest <a> that has an href.
std::string WebPagePart::linkAt(graphics::Point point) const {
  if (recorded_) {
    const auto& links = recorded_->links;
    for (auto it = links.rbegin(); it != links.rend(); ++it) {
      if (graphics::contains(it->box, point)) return it->href;
    }
    return {};
  }
  if (!document_ || !document_->root()) return {};
  const int x = static_cast<int>(point.x);
  const int y = static_cast<int>(point.y);
  for (auto element = document_->root()->get_element_by_point(x, y, x, y); element; element = element->parent()) {
    const char* tag = element->get_tagName();
    if (tag && std::string_view(tag) == "a") {
      const char* href = element->get_attr("href");
      if (href) return container_->resolve(href);
    }
  }
  return {};
}

// An empty name never matches. Both paths return the first match in document order: an id on any
// element, or a name only on <a>.
std::optional<double> WebPagePart::anchorTop(std::string_view name) const {
  if (recorded_) {
    if (name.empty()) return std::nullopt;
    for (const auto& [anchor, top] : recorded_->anchors) {
      if (anchor == name) return top;
    }
    return std::nullopt;
  }
  if (!document_ || !document_->root() || name.empty()) return std::nullopt;
  // Depth first without recursion: the tree may be deep.
  std::vector<litehtml::element::ptr> stack = {document_->root()};
  while (!stack.empty()) {
    auto element = stack.back();
    stack.pop_back();
    const char* id = element->get_attr("id");
    const char* tag = element->get_tagName();
    const char* anchorName = tag && std::string_view(tag) == "a" ? element->get_attr("name") : nullptr;
    if ((id && name == id) || (anchorName && name == anchorName)) {
      return static_cast<double>(element->get_placement().y);
    }
    for (std::size_t i = element->get_children_count(); i > 0; --i) {
      stack.push_back(element->get_child(static_cast<int>(i - 1)));
    }
  }
  return std::nullopt;
}

std::string WebPagePart::text() const {
  // Recorded text already went through withStandInsRestored when record() called text().
  if (recorded_) return recorded_->text;
  std::string out;
  if (document_ && document_->root()) document_->root()->get_text(out);
  return withStandInsRestored(out);
}

// Leaves are read in order: a white-space leaf adds one space to the current line, and any other
// leaf either extends the last line (continuesWebLine) or starts a new one. Leading white space
// before the first line is dropped, and trailing spaces are trimmed at the end.
std::vector<WebTextLine> WebPagePart::lines() const {
  std::vector<WebTextLine> lines;
  if (recorded_) {
    for (const auto& line : recorded_->lines) lines.push_back({line.text, line.box});
    return lines;
  }
  if (!document_ || !document_->root()) return lines;
  forEachShownLeaf(document_->root(), [&](const litehtml::element::ptr& element, const std::string& text) {
    if (text.empty()) return;
    if (element->is_white_space()) {
      if (!lines.empty()) lines.back().text += ' ';
      return;
    }
    const litehtml::position at = element->get_placement();
    const graphics::Rect box{{static_cast<double>(at.x), static_cast<double>(at.y)},
                             {static_cast<double>(at.width), static_cast<double>(at.height)}};
    if (lines.empty() || !continuesWebLine(lines.back().box, box)) {
      lines.push_back({withStandInsRestored(text), box});
      return;
    }
    WebTextLine& line = lines.back();
    line.text += withStandInsRestored(text);
    line.box = graphics::unionRect(line.box, box);
  });
  for (WebTextLine& line : lines) {
    while (!line.text.empty() && line.text.back() == ' ') line.text.pop_back();
  }
  return lines;
}

namespace {

// UTF-8 is decoded by its lead byte alone, without checking continuation bytes; a sequence cut
// short at the end uses the bytes that remain. For C3 A9, the length is 2 and c = 0x03, then (0x03
// << 6) | 0x29 = 0xE9.
std::u32string outlineCodePoints(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out.push_back(c);
    i += length;
  }
  return out;
}

graphics::Rect placementOf(const litehtml::element::ptr& element) {
  const litehtml::position at = element->get_placement();
  return {{static_cast<double>(at.x), static_cast<double>(at.y)},
          {static_cast<double>(at.width), static_cast<double>(at.height)}};
}

// Where an element lies: its own box, or, for one litehtml gives none (an
// inline element such as a link, a table row whose cells it places), the
// boxes of what it holds together, each the outermost that has one.
graphics::Rect boxOfContents(const litehtml::element::ptr& element) {
  const graphics::Rect own = placementOf(element);
  // The element's own box is used only when both its width and height are positive.
  if (own.size.width > 0 && own.size.height > 0) return own;
  std::optional<graphics::Rect> box;
  std::vector<litehtml::element::ptr> stack = {element};
  while (!stack.empty()) {
    auto held = stack.back();
    stack.pop_back();
    // Hidden subtrees contribute nothing.
    if (held->get_display() == litehtml::display_none) continue;
    if (held != element) {
      const graphics::Rect at = placementOf(held);
      // A descendant with a box is taken whole and not descended into, so only the outermost boxed
      // elements are united.
      if (at.size.width > 0 && at.size.height > 0) {
        box = box ? graphics::unionRect(*box, at) : at;
        continue;
      }
    }
    for (std::size_t i = held->get_children_count(); i > 0; --i) {
      stack.push_back(held->get_child(static_cast<int>(i - 1)));
    }
  }
  // With nothing boxed inside, the element's own (empty) box is returned.
  return box.value_or(own);
}

// How far past the last word found (in characters) the next is looked
// for: far enough for spaces and short text the layout hides.
constexpr std::size_t kWordSearchWindow = 4096;

// Where a child node's element shows in its holder's lines: its own box,
// or, for an inline element (a link), which litehtml gives none, the words
// it holds on its first line.
graphics::Rect childBox(const litehtml::element::ptr& child) {
  const graphics::Rect own = placementOf(child);
  // Unlike boxOfContents, a box with either dimension positive is accepted.
  if (own.size.width > 0 || own.size.height > 0) return own;
  std::optional<graphics::Rect> box;
  bool done = false;
  forEachShownLeaf(child, [&](const litehtml::element::ptr& leaf, const std::string&) {
    if (done || leaf->is_white_space()) return;
    const graphics::Rect at = placementOf(leaf);
    if (at.size.width <= 0 && at.size.height <= 0) return;
    // The union stops at the first leaf that does not continue the line, so only the first line's
    // words count.
    if (box && !continuesWebLine(*box, at)) {
      done = true;
      return;
    }
    box = box ? graphics::unionRect(*box, at) : at;
  });
  return box.value_or(own);
}

// Bytes UTF-8 needs for `c`; for example, 0xE9 takes 2 and 0x4E2D takes 3.
std::uint32_t utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// The lines `element` shows the text of `node` in, and the words they are
// made of: its words found in the node's text in order, a child node (an
// element that stands for one) taking the place of its embedded character;
// a word left of the one before, or clear of its line, starts a line.
void outlineLines(const litehtml::element::ptr& element, const WebOutlineNode& node,
                  const std::unordered_map<const litehtml::element*, std::uint32_t>& nodes, WebOutlinePlace& place) {
  std::vector<WebOutlineLine>& lines = place.lines;
  const std::u32string text = outlineCodePoints(node.text);
  std::size_t cursor = 0;
  // Bytes of the node's text before code point `counted`, counted on as
  // the words are found (they come in the text's order).
  std::size_t counted = 0;
  // The byte offset matching `counted`; both only move forward, so runs must arrive with
  // non-decreasing offsets.
  std::uint32_t byte = 0;
  // Records a code-point range together with its byte range. For the text "aé b", a word at code
  // point 3 has 1 + 2 + 1 = 4 bytes before it.
  const auto run = [&](std::size_t at, std::size_t length, std::uintptr_t font, const graphics::Rect& box) {
    if (box.size.width <= 0 && box.size.height <= 0) return;
    for (; counted < at; ++counted) byte += utf8Length(text[counted]);
    std::uint32_t bytes = 0;
    for (std::size_t i = at; i < at + length; ++i) bytes += utf8Length(text[i]);
    place.runs.push_back({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(length), byte, bytes, font, box});
  };
  // A box that continues the last line widens it; otherwise a line starts at `at`, except that the
  // first line always starts at 0.
  const auto note = [&](std::size_t at, const graphics::Rect& box) {
    if (box.size.width <= 0 && box.size.height <= 0) return;
    if (!lines.empty()) {
      const graphics::Rect& line = lines.back().box;
      if (continuesWebLine(line, box)) {
        lines.back().box = graphics::unionRect(line, box);
        return;
      }
    }
    lines.push_back({lines.empty() ? 0 : at, box});
  };
  std::vector<litehtml::element::ptr> stack;
  for (std::size_t i = element->get_children_count(); i > 0; --i) stack.push_back(element->get_child(static_cast<int>(i - 1)));
  std::string word;
  // Where the next child stands, looked for again only once the cursor is
  // past it: looked for from each word, it would cost the rest of a long
  // paragraph for every word.
  std::size_t embedded = text.find(kWebOutlineEmbedded);
  // Elements that stand for child nodes take the place of their embedded character, with font 0
  // and the cursor moved past it. If no embedded character is left, they are skipped.
  while (!stack.empty() && cursor <= text.size()) {
    auto current = stack.back();
    stack.pop_back();
    if (current->get_display() == litehtml::display_none) continue;
    // The next embedded character is searched for again only after the cursor has passed the last
    // one found.
    if (embedded < cursor) embedded = text.find(kWebOutlineEmbedded, cursor);
    if (nodes.count(current.get())) {
      if (embedded == std::u32string::npos) continue;
      const graphics::Rect box = childBox(current);
      note(embedded, box);
      run(embedded, 1, 0, box);
      cursor = embedded + 1;
      continue;
    }
    // Only leaves are words; any element with children is descended into.
    if (const std::size_t count = current->get_children_count(); count > 0) {
      for (std::size_t i = count; i > 0; --i) stack.push_back(current->get_child(static_cast<int>(i - 1)));
      continue;
    }
    if (current->is_white_space()) continue;
    word.clear();
    current->get_text(word);
    if (word.empty()) continue;
    const std::u32string shown = outlineCodePoints(withStandInsRestored(word));
    // A word is looked for only a little way on (past spaces, or text the
    // layout hides), so that one the text does not hold (generated
    // content) costs no more than that.
    const std::size_t limit = std::min({text.size(), embedded, cursor + shown.size() + kWordSearchWindow});
    const auto found = std::search(text.begin() + static_cast<std::ptrdiff_t>(cursor),
                                   text.begin() + static_cast<std::ptrdiff_t>(limit), shown.begin(), shown.end());
    // A word that is not found is skipped and the cursor stays where it was, so generated text
    // does not derail later words.
    if (found == text.begin() + static_cast<std::ptrdiff_t>(limit)) continue;
    const auto at = static_cast<std::size_t>(found - text.begin());
    note(at, placementOf(current));
    run(at, shown.size(), current->get_font(), placementOf(current));
    cursor = at + shown.size();
  }
}

}  // namespace

const std::unordered_map<std::uint32_t, WebOutlinePlace>& WebPagePart::outlinePlaces(const WebPageOutline& outline,
                                                                                    std::size_t index,
                                                                                    std::size_t from) const {
  // The first call fixes the result: later calls return the cache whatever `outline`, `index` and
  // `from` they pass.
  if (outlinePlaces_) return *outlinePlaces_;
  outlinePlaces_.emplace();
  if (!document_ || !document_->root()) return *outlinePlaces_;
  // The outline's nodes by their tag and their place among the elements of
  // that tag in this part; those opened again, by their tag, outermost
  // first, as the part opens them.
  std::unordered_map<std::string, std::vector<std::uint32_t>> begun;
  std::unordered_map<std::string, std::vector<std::uint32_t>> continued;
  for (std::uint32_t i = 0; i < outline.nodes.size(); ++i) {
    const WebOutlineNode& node = outline.nodes[i];
    if (node.tag.empty()) continue;
    if (node.part == index) {
      auto& byOrdinal = begun[node.tag];
      // Gaps in the ordinals are filled with kWebOutlineNoNode, so elements at those ordinals
      // match no node.
      if (byOrdinal.size() <= node.ordinal) byOrdinal.resize(node.ordinal + 1, kWebOutlineNoNode);
      byOrdinal[node.ordinal] = i;
    } else if (index > 0 && node.part < index && node.from < from && node.lastInside >= from) {
      continued[node.tag].push_back(i);
    }
  }
  std::unordered_map<std::string, std::size_t> counts;
  std::unordered_map<std::string, std::size_t> reopened;
  std::unordered_map<const litehtml::element*, std::uint32_t> found;
  std::vector<std::pair<litehtml::element::ptr, std::uint32_t>> begunHere;
  std::vector<litehtml::element::ptr> stack = {document_->root()};
  while (!stack.empty()) {
    auto element = stack.back();
    stack.pop_back();
    const char* tag = element->get_tagName();
    if (tag && *tag) {
      const std::string name(tag);
      std::uint32_t node = kWebOutlineNoNode;
      // Reopened wrappers are matched to the continued nodes of their tag, outermost first, and do
      // not advance the ordinal count, so ordinals count only elements that begin in this part.
      if (element->get_attr("data-part-continued")) {
        auto list = continued.find(name);
        std::size_t& next = reopened[name];
        if (list != continued.end() && next < list->second.size()) node = list->second[next++];
      } else if (auto list = begun.find(name); list != begun.end()) {
        const std::size_t ordinal = counts[name]++;
        if (ordinal < list->second.size()) node = list->second[ordinal];
        if (node != kWebOutlineNoNode) begunHere.emplace_back(element, node);
      } else {
        ++counts[name];
      }
      if (node != kWebOutlineNoNode) {
        found.emplace(element.get(), node);
        // emplace keeps the first entry for a node; the box is the one from boxOfContents.
        outlinePlaces_->emplace(node, WebOutlinePlace{boxOfContents(element), {}, {}});
      }
    }
    for (std::size_t i = element->get_children_count(); i > 0; --i) {
      stack.push_back(element->get_child(static_cast<int>(i - 1)));
    }
  }
  // Each element is walked once more, by the nearest node holding it.
  for (const auto& [element, node] : begunHere) {
    // Only nodes that begin here get lines and runs; continued nodes keep their box alone.
    outlineLines(element, outline.nodes[node], found, (*outlinePlaces_)[node]);
  }
  return *outlinePlaces_;
}

// Counts every element, the root included, without recursion; a part without a document counts 0.
std::size_t WebPagePart::elementCount() const {
  if (!document_ || !document_->root()) return 0;
  std::size_t count = 0;
  std::vector<litehtml::element::ptr> stack = {document_->root()};
  while (!stack.empty()) {
    auto element = stack.back();
    stack.pop_back();
    ++count;
    for (std::size_t i = 0; i < element->get_children_count(); ++i) {
      stack.push_back(element->get_child(static_cast<int>(i)));
    }
  }
  return count;
}

}  // namespace platform::ui

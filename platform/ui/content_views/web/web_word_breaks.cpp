#include "platform/ui/content_views/web/web_word_breaks.h"

#include <cctype>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <litehtml/el_text.h>
#include <litehtml/html_tag.h>
#include <unicode/utf8.h>

#include "platform/ui/content_views/web/web_line_breaks.h"

namespace platform::ui {

std::string webStyleKeyword(const char* value) {
  std::string out;
  for (const char* c = value; c && *c; ++c) {
    if (*c == '!') break;  // an important mark
    if (*c != ' ' && *c != '\t') out += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  }
  return out;
}

namespace {

// So many pieces at most for all the words broken in one pass: each piece
// is an element, and a part's elements are bounded.
constexpr int kMostPieces = 4096;

bool breakingValue(const std::string& value) { return value == "break-word" || value == "anywhere"; }

// Whether `element`'s own style lets a long word break, or nothing when it
// sets neither property (it then takes its parent's).
std::optional<bool> ownBreaking(const litehtml::element& element) {
  const char* overflowWrap = element.get_style_property("overflow-wrap", false, nullptr);
  const char* wordWrap = element.get_style_property("word-wrap", false, nullptr);
  if (!overflowWrap && !wordWrap) return std::nullopt;
  return breakingValue(webStyleKeyword(overflowWrap)) || breakingValue(webStyleKeyword(wordWrap));
}

// Whether `element` (inherited) lets a long word break.
bool breaksWords(const litehtml::element& element) {
  return breakingValue(webStyleKeyword(element.get_style_property("overflow-wrap", true, nullptr))) ||
         breakingValue(webStyleKeyword(element.get_style_property("word-wrap", true, nullptr)));
}

// Lines may wrap at all: preformatted text keeps its lines.
bool wraps(const litehtml::element& element) {
  const litehtml::white_space space = element.get_white_space();
  return space == litehtml::white_space_normal || space == litehtml::white_space_pre_wrap ||
         space == litehtml::white_space_pre_line;
}

// Breaks the word `element`'s child `index` into pieces no wider than
// `width` (each measured whole: its characters' widths add up to more or
// less than it, and the line holds it whole). The number of pieces put in
// its place, or 0 when it is left as it was.
std::size_t breakWord(const litehtml::element::ptr& element, std::size_t index, int width, int& pieces) {
  auto* tag = dynamic_cast<litehtml::html_tag*>(element.get());
  if (!tag || width <= 0) return 0;
  auto& children = tag->children();
  const litehtml::element::ptr child = children[index];
  if (child->is_white_space() || !dynamic_cast<litehtml::el_text*>(child.get())) return 0;
  std::string text;
  child->get_text(text);
  auto* container = element->get_document()->container();
  const litehtml::uint_ptr font = child->get_font();
  if (text.empty() || holdsRidingWords(text) || !readWebWord(text).carried.empty() ||
      container->text_width(text.c_str(), font) <= width) {
    return 0;
  }
  std::vector<std::string> parts;
  std::string piece;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    UChar32 c = 0;
    U8_NEXT(text.data(), at, text.size(), c);
    const std::string character = text.substr(start, at - start);
    if (!piece.empty() && container->text_width((piece + character).c_str(), font) > width) {
      parts.push_back(std::move(piece));
      piece.clear();
      if (pieces + static_cast<int>(parts.size()) >= kMostPieces) break;
    }
    piece += character;
  }
  parts.push_back(std::move(piece));
  if (parts.size() < 2 || pieces + static_cast<int>(parts.size()) > kMostPieces) return 0;
  pieces += static_cast<int>(parts.size());
  std::vector<litehtml::element::ptr> made;
  for (const std::string& part : parts) {
    auto word = std::make_shared<litehtml::el_text>(part.c_str(), element->get_document());
    word->parent(element);
    word->parse_styles(false);
    made.push_back(std::move(word));
  }
  children.erase(children.begin() + static_cast<std::ptrdiff_t>(index));
  children.insert(children.begin() + static_cast<std::ptrdiff_t>(index), made.begin(), made.end());
  return made.size();
}

}  // namespace

bool breakLongWords(const litehtml::element::ptr& element, int width, int& pieces) {
  if (width <= 0) return false;
  bool broken = false;
  std::vector<litehtml::element::ptr> stack = {element};
  while (!stack.empty()) {
    const litehtml::element::ptr at = stack.back();
    stack.pop_back();
    auto* tag = dynamic_cast<litehtml::html_tag*>(at.get());
    if (!tag) continue;
    const bool breaks = wraps(*at) && breaksWords(*at);
    for (std::size_t i = 0; i < tag->children().size(); ++i) {
      const litehtml::element::ptr child = tag->children()[i];
      if (dynamic_cast<litehtml::html_tag*>(child.get())) {
        stack.push_back(child);
        continue;
      }
      if (!breaks) continue;
      if (const std::size_t made = breakWord(at, i, width, pieces); made > 0) {
        i += made - 1;
        broken = true;
      }
    }
  }
  return broken;
}

bool breakOverflowingWords(const litehtml::element::ptr& root) {
  if (!root) return false;
  // Each element with the content width of the block it is laid out in,
  // and whether its words may break.
  struct Visit {
    litehtml::element::ptr element;
    int room;
    bool breaks;
  };
  std::vector<Visit> stack = {{root, root->get_position().width, false}};
  int pieces = 0;
  bool broken = false;
  while (!stack.empty()) {
    Visit visit = std::move(stack.back());
    stack.pop_back();
    auto* tag = dynamic_cast<litehtml::html_tag*>(visit.element.get());
    if (!tag || visit.element->get_display() == litehtml::display_none) continue;
    const litehtml::style_display display = visit.element->get_display();
    if (display != litehtml::display_inline && display != litehtml::display_inline_text) {
      visit.room = visit.element->get_position().width;
    }
    visit.breaks = ownBreaking(*visit.element).value_or(visit.breaks);
    const bool breaks = visit.breaks && wraps(*visit.element);
    for (std::size_t i = 0; i < tag->children().size(); ++i) {
      const litehtml::element::ptr child = tag->children()[i];
      if (dynamic_cast<litehtml::html_tag*>(child.get())) {
        stack.push_back({child, visit.room, visit.breaks});
        continue;
      }
      // Only a word laid out wider than its block is measured again.
      if (!breaks || child->get_position().width <= visit.room) continue;
      if (const std::size_t made = breakWord(visit.element, i, visit.room, pieces); made > 0) {
        i += made - 1;
        broken = true;
      }
    }
  }
  return broken;
}

}  // namespace platform::ui

#include "platform/ui/content_views/web/web_text_styles.h"

#include <litehtml/html_tag.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace platform::ui {

namespace {

// Far above any weight a page sets: the rest of the number is ours.
constexpr int kWeightMark = 1 << 24;
constexpr int kBoldBit = 1 << 22;
constexpr int kChineseLineBit = 1 << 21;
constexpr int kHundredthsMask = (1 << 21) - 1;
constexpr double kLargestSize = 10000;

std::string trimmedLower(const char* value) {
  std::string out;
  if (!value) return out;
  for (const char* c = value; *c; ++c) out += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  const std::size_t first = out.find_first_not_of(" \t\n\r\f");
  if (first == std::string::npos) return {};
  out = out.substr(first, out.find_last_not_of(" \t\n\r\f") + 1 - first);
  // litehtml hands a value set important with its mark.
  if (const std::size_t bang = out.find('!'); bang != std::string::npos) {
    out.erase(bang);
    while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
  }
  return out;
}

// A CSS number and its unit ("1.2em" → 1.2, "em"); none for a keyword.
struct Length {
  double value = 0;
  std::string unit;
};

std::optional<Length> lengthOf(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const char* begin = text.c_str();
  char* end = nullptr;
  const double value = std::strtod(begin, &end);
  if (end == begin || !std::isfinite(value)) return std::nullopt;
  const char first = text.front();
  if (!std::isdigit(static_cast<unsigned char>(first)) && first != '.' && first != '-' && first != '+') {
    return std::nullopt;
  }
  return Length{value, std::string(end)};
}

// Only the generic family alone: "monospace, monospace" or a named face
// first keeps the size of other text, as in browsers.
bool isGenericMonospace(const litehtml::element& element) {
  return trimmedLower(element.get_style_property("font-family", true, nullptr)) == "monospace";
}

// Whether a specified font size follows the default's family: absolute
// keywords are taken from the family's table, and relative sizes (em,
// percentages, larger, smaller) of a parent that follows it follow it too.
enum class SizeKind { kFollowsParent, kKeyword, kAbsolute };

SizeKind kindOf(const std::string& value) {
  if (value.empty() || value == "inherit" || value == "larger" || value == "smaller") return SizeKind::kFollowsParent;
  if (!std::isdigit(static_cast<unsigned char>(value.front())) && value.front() != '.') return SizeKind::kKeyword;
  if (value.ends_with("em") && !value.ends_with("rem")) return SizeKind::kFollowsParent;
  if (value.ends_with("%")) return SizeKind::kFollowsParent;
  return SizeKind::kAbsolute;
}

// The size `value` comes to for a parent of `parent` pixels; litehtml's
// own (whole) size where it is a keyword or a unit not worked out here.
double sizeOf(const std::string& value, double parent, int defaultSize, int laidOut) {
  if (value.empty() || value == "inherit") return parent;
  const auto length = lengthOf(value);
  if (!length || length->value < 0) return laidOut;
  if (length->unit == "px") return length->value;
  if (length->unit == "em") return parent * length->value;
  if (length->unit == "%") return parent * length->value / 100;
  if (length->unit == "rem") return defaultSize * length->value;
  if (length->unit == "pt") return length->value * 96 / 72;
  return laidOut;
}

// A line height as inherited: a factor of each element's size, or the
// length it came to where it was set.
struct LineHeight {
  enum class Kind { kNormal, kFactor, kLength, kOther } kind = Kind::kNormal;
  double value = 0;
};

LineHeight lineHeightOf(const std::string& value, double size, const LineHeight& parent) {
  if (value.empty() || value == "inherit") return parent;
  if (value == "normal") return {};
  const auto length = lengthOf(value);
  if (!length || length->value < 0) return parent;
  if (length->unit.empty()) return {LineHeight::Kind::kFactor, length->value};
  if (length->unit == "em") return {LineHeight::Kind::kLength, size * length->value};
  if (length->unit == "%") return {LineHeight::Kind::kLength, size * length->value / 100};
  if (length->unit == "px") return {LineHeight::Kind::kLength, length->value};
  return {LineHeight::Kind::kOther, 0};
}

bool isBold(const std::string& weight) {
  if (weight == "bold" || weight == "bolder") return true;
  const auto length = lengthOf(weight);
  return length && length->unit.empty() && length->value >= 600;
}

// Han, kana, hangul and their punctuation, and the stand-ins the line
// breaking writes for them (web_line_breaks.h).
bool holdsChinese(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    UChar32 c = 0;
    U8_NEXT(text.data(), i, text.size(), c);
    if ((c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
        (c >= 0x20000 && c <= 0x3FFFF) || c >= 0xF0000) {
      return true;
    }
  }
  return false;
}

bool ownTextHoldsChinese(const litehtml::element& element) {
  std::string text;
  for (std::size_t i = 0, count = element.get_children_count(); i < count; ++i) {
    const auto child = element.get_child(static_cast<int>(i));
    if (dynamic_cast<const litehtml::html_tag*>(child.get())) continue;
    text.clear();
    child->get_text(text);
    if (holdsChinese(text)) return true;
  }
  return false;
}

// Whether `element` holds one word of text and only inline elements.
bool isOneWord(litehtml::element& element) {
  std::string text;
  std::vector<litehtml::element*> stack = {&element};
  while (!stack.empty()) {
    litehtml::element* at = stack.back();
    stack.pop_back();
    const std::size_t count = at->get_children_count();
    if (count == 0) {
      at->get_text(text);
      continue;
    }
    for (std::size_t i = 0; i < count; ++i) {
      const auto child = at->get_child(static_cast<int>(i));
      const litehtml::style_display display = child->get_display();
      if (display != litehtml::display_inline && display != litehtml::display_inline_text) return false;
      stack.push_back(child.get());
    }
  }
  const std::size_t first = text.find_first_not_of(" \t\n\r\f");
  if (first == std::string::npos) return false;
  const std::size_t last = text.find_last_not_of(" \t\n\r\f");
  return text.substr(first, last + 1 - first).find_first_of(" \t\n\r\f") == std::string::npos;
}

std::string pixels(double value) {
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), std::round(value * 100) / 100,
                                          std::chars_format::fixed, 2);
  return error == std::errc() ? std::string(buffer, end) + "px" : std::string("0px");
}

// A margin in pixels for an element of `size` px; none where it is not a
// length worked out here.
std::optional<double> marginOf(const std::string& value, double size) {
  if (value.empty() || value == "0") return 0.0;
  const auto length = lengthOf(value);
  if (!length) return std::nullopt;
  if (length->unit == "px") return length->value;
  if (length->unit == "em") return length->value * size;
  if (length->unit.empty() && length->value == 0) return 0.0;
  return std::nullopt;
}

// The innermost inline element along `element`'s first (or last) inline
// children whose edge child is no inline element. litehtml gives an inline
// element's side margin to every word of its first (last) inline child, not
// only the first (last) one; the margin set there reaches one word.
litehtml::element::ptr edgeHolder(const litehtml::element::ptr& element, bool first) {
  litehtml::element::ptr holder = element;
  for (;;) {
    litehtml::element::ptr edge;
    const std::size_t count = holder->get_children_count();
    for (std::size_t k = 0; k < count; ++k) {
      const auto child = holder->get_child(static_cast<int>(first ? k : count - 1 - k));
      if (!child->is_white_space()) {
        edge = child;
        break;
      }
    }
    if (!edge || edge->get_display() != litehtml::display_inline || !dynamic_cast<litehtml::html_tag*>(edge.get()) ||
        edge->get_children_count() == 0) {
      return holder;
    }
    holder = edge;
  }
}

struct Visit {
  litehtml::element::ptr element;
  double size;          // the parent's, as drawn
  double unscaledSize;  // the parent's, as if no family had a size of its own
  bool parentFollowsDefault;
  bool parentWritten;  // the parent's font is set anew (its weight speaks to the container)
  LineHeight lineHeight;
};

}  // namespace

int webFontWeight(const WebFontOfWeight& font) {
  const double size = std::clamp(font.size, 0.0, kLargestSize);
  return kWeightMark | (font.bold ? kBoldBit : 0) | (font.chineseLine ? kChineseLineBit : 0) |
         static_cast<int>(std::lround(size * 100));
}

std::optional<WebFontOfWeight> webFontOfWeight(int weight) {
  if (weight < kWeightMark || weight >= 2 * kWeightMark) return std::nullopt;
  return WebFontOfWeight{(weight & kHundredthsMask) / 100.0, (weight & kBoldBit) != 0, (weight & kChineseLineBit) != 0};
}

void applyWebTextStyles(const litehtml::element::ptr& root, int defaultFontSize) {
  if (!root || defaultFontSize <= 0) return;
  const double ratio = static_cast<double>(kWebMonospaceFontSize) / defaultFontSize;
  // The elements whose styles are set anew, outermost first, and the styles.
  std::vector<std::pair<litehtml::element::ptr, std::string>> written;
  std::vector<Visit> stack = {{root, double(defaultFontSize), double(defaultFontSize), true, false, {}}};
  // Side margins handed down to an inner element (edgeHolder), pixels.
  std::unordered_map<const litehtml::element*, double> marginsLeft;
  std::unordered_map<const litehtml::element*, double> marginsRight;
  while (!stack.empty()) {
    const Visit visit = stack.back();
    stack.pop_back();
    const litehtml::element::ptr& element = visit.element;
    if (!dynamic_cast<const litehtml::html_tag*>(element.get())) continue;
    const std::string specified = trimmedLower(element->get_style_property("font-size", false, nullptr));
    const SizeKind kind = kindOf(specified);
    const bool followsDefault = kind == SizeKind::kKeyword || (kind == SizeKind::kFollowsParent && visit.parentFollowsDefault);
    const bool monospace = isGenericMonospace(*element);
    // litehtml sized the element in whole pixels and as if its family were
    // any other.
    const int laidOut = element->get_font_size();
    double unscaled = sizeOf(specified, visit.unscaledSize, defaultFontSize, laidOut);
    if (specified == "larger" || specified == "smaller") unscaled = laidOut;
    const double size = std::clamp(followsDefault && monospace ? unscaled * ratio : unscaled, 1.0, kLargestSize);
    const bool chineseLine = ownTextHoldsChinese(*element);
    const LineHeight lineHeight =
        lineHeightOf(trimmedLower(element->get_style_property("line-height", false, nullptr)), size, visit.lineHeight);

    std::string style;
    const bool newFont = visit.parentWritten || chineseLine || std::abs(size - laidOut) > 0.005;
    if (newFont) {
      const bool bold = isBold(trimmedLower(element->get_style_property("font-weight", true, "normal")));
      style += "font-size:" + std::to_string(std::max(1L, std::lround(size))) + "px !important;font-weight:" +
               std::to_string(webFontWeight({size, bold, chineseLine})) + " !important;";
    }
    // A length is inherited as itself; a factor is of the size as drawn.
    if (lineHeight.kind == LineHeight::Kind::kLength) {
      style += "line-height:" + pixels(lineHeight.value) + " !important;";
    } else if (lineHeight.kind == LineHeight::Kind::kFactor && newFont) {
      style += "line-height:" + pixels(lineHeight.value * size) + " !important;";
    }
    const bool inlineBox = element->get_display() == litehtml::display_inline;
    if (inlineBox) {
      const std::string overflow = trimmedLower(element->get_style_property("overflow", false, nullptr));
      if (!overflow.empty() && overflow != "visible") style += "overflow:visible !important;";
      const std::string align = trimmedLower(element->get_style_property("vertical-align", false, nullptr));
      if ((align == "super" || align == "sub") && element->get_element_position() == litehtml::element_position_static) {
        // As far as browsers move it: a third of the parent's size up, a
        // fifth down, and a pixel more. The line grows to hold it where it
        // is moved to; litehtml's lines grow only for a box's own height, so
        // it is laid out as a box that far taller above (below) its text,
        // and then drawn moved.
        // Only a single word (a number, a footnote mark) is such a box, as
        // a box's words do not flow on in its line.
        const bool up = align == "super";
        const double shift = up ? visit.size / 3 + 1 : visit.size / 5 + 1;
        style += "position:relative !important;top:" + pixels(up ? -shift : shift) + " !important;";
        if (isOneWord(*element)) {
          style += std::string("display:inline-block !important;vertical-align:baseline !important;") +
                   (up ? "margin-top:" : "margin-bottom:") + pixels(shift) + " !important;";
        }
      }
      for (const bool left : {true, false}) {
        auto& handed = left ? marginsLeft : marginsRight;
        const char* property = left ? "margin-left" : "margin-right";
        const auto own = marginOf(trimmedLower(element->get_style_property(property, false, nullptr)), size);
        const auto given = handed.find(element.get());
        const double margin = own.value_or(0) + (given == handed.end() ? 0 : given->second);
        if (!own || (margin == 0 && given == handed.end())) continue;
        const auto holder = edgeHolder(element, left);
        if (holder == element) {
          if (given != handed.end()) style += std::string(property) + ":" + pixels(margin) + " !important;";
          continue;
        }
        handed[holder.get()] += margin;
        style += std::string(property) + ":0 !important;";
      }
    }
    if (!style.empty()) written.emplace_back(element, std::move(style));
    for (std::size_t i = element->get_children_count(); i > 0; --i) {
      stack.push_back(
          {element->get_child(static_cast<int>(i - 1)), size, unscaled, followsDefault, newFont, lineHeight});
    }
  }
  std::unordered_set<const litehtml::element*> writtenElements;
  for (const auto& [element, style] : written) {
    // Marked important: parsing the styles again adds the element's style
    // attribute, which would win otherwise.
    element->add_style(style, "");
    writtenElements.insert(element.get());
  }
  // Each written subtree's styles again, parents first: an element takes
  // its size and its text its font from its parent. An element inside a
  // subtree parsed already is not parsed twice.
  std::unordered_set<const litehtml::element*> parsed;
  for (const auto& [top, style] : written) {
    if (writtenElements.contains(top->parent().get()) || parsed.contains(top.get())) continue;
    std::vector<litehtml::element::ptr> subtree = {top};
    while (!subtree.empty()) {
      const litehtml::element::ptr element = subtree.back();
      subtree.pop_back();
      if (!parsed.insert(element.get()).second) continue;
      element->parse_styles(true);
      for (std::size_t i = element->get_children_count(); i > 0; --i) {
        subtree.push_back(element->get_child(static_cast<int>(i - 1)));
      }
    }
  }
}

}  // namespace platform::ui

#include "platform/ui/content_views/web/web_monospace_size.h"

#include <cctype>
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace platform::ui {

namespace {

std::string trimmedLower(const char* value) {
  std::string out;
  if (!value) return out;
  for (const char* c = value; *c; ++c) out += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  const std::size_t first = out.find_first_not_of(" \t\n\r\f");
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of(" \t\n\r\f") + 1 - first);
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

SizeKind kindOf(const char* specified) {
  const std::string value = trimmedLower(specified);
  if (value.empty() || value == "inherit" || value == "larger" || value == "smaller") return SizeKind::kFollowsParent;
  if (!std::isdigit(static_cast<unsigned char>(value.front())) && value.front() != '.') return SizeKind::kKeyword;
  if (value.ends_with("em") && !value.ends_with("rem")) return SizeKind::kFollowsParent;
  if (value.ends_with("%")) return SizeKind::kFollowsParent;
  return SizeKind::kAbsolute;
}

struct Visit {
  litehtml::element::ptr element;
  bool parentFollowsDefault;
  bool parentResized;  // the parent's size is set here anew
};

}  // namespace

void applyMonospaceSizes(const litehtml::element::ptr& root, int defaultFontSize) {
  if (!root || defaultFontSize <= 0) return;
  const double ratio = static_cast<double>(kWebMonospaceFontSize) / defaultFontSize;
  // The elements whose size is set anew, outermost first, and the sizes.
  std::vector<std::pair<litehtml::element::ptr, int>> resized;
  std::vector<Visit> stack = {{root, true, false}};
  while (!stack.empty()) {
    const Visit visit = stack.back();
    stack.pop_back();
    const litehtml::element::ptr& element = visit.element;
    if (!dynamic_cast<const litehtml::html_tag*>(element.get())) continue;
    const SizeKind kind = kindOf(element->get_style_property("font-size", false, nullptr));
    const bool followsDefault = kind == SizeKind::kKeyword || (kind == SizeKind::kFollowsParent && visit.parentFollowsDefault);
    const bool monospace = isGenericMonospace(*element);
    // litehtml sized the element as if its family were any other; a child
    // sized from a parent set anew here is set too, from what litehtml made
    // of it before.
    const int laidOut = element->get_font_size();
    int wanted = laidOut;
    if (followsDefault && monospace) wanted = static_cast<int>(std::lround(laidOut * ratio));
    const bool resize = wanted != laidOut || (visit.parentResized && kind != SizeKind::kAbsolute);
    if (resize) resized.emplace_back(element, wanted);
    for (std::size_t i = element->get_children_count(); i > 0; --i) {
      stack.push_back({element->get_child(static_cast<int>(i - 1)), followsDefault, resize});
    }
  }
  std::unordered_set<const litehtml::element*> resizedElements;
  for (const auto& [element, size] : resized) {
    // Marked important: parsing the styles again adds the element's style
    // attribute, which would win otherwise.
    element->add_style("font-size:" + std::to_string(std::max(1, size)) + "px !important", "");
    resizedElements.insert(element.get());
  }
  // Each resized subtree's styles again, parents first: an element takes
  // its size and its text its font from its parent. An element inside a
  // subtree parsed already (one whose size is the page's own, under a
  // resized one) is not parsed twice.
  std::unordered_set<const litehtml::element*> parsed;
  for (const auto& [top, size] : resized) {
    if (resizedElements.contains(top->parent().get()) || parsed.contains(top.get())) continue;
    std::vector<litehtml::element::ptr> subtree = {top};
    while (!subtree.empty()) {
      const litehtml::element::ptr element = subtree.back();
      subtree.pop_back();
      element->parse_styles(true);
      parsed.insert(element.get());
      for (std::size_t i = element->get_children_count(); i > 0; --i) {
        subtree.push_back(element->get_child(static_cast<int>(i - 1)));
      }
    }
  }
}

}  // namespace platform::ui
